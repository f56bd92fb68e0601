// The entry's memory of the plug-in path, seen from inside the library.
#include <gtest/gtest.h>

#include <string>

#include "clap_host_harness.h"
#include "framework/clap/entry.h"

using skarnvel::framework::clap::clap_plugin_path;
using skarnvel::framework::clap::is_valid_utf8;

TEST(ClapEntry, RemembersTheFirstUsablePathOnce) {
    // This process has not called init yet (each test runs in its own process).
    EXPECT_EQ(clap_plugin_path(), "");
    EXPECT_TRUE(clap_entry.init(nullptr));
    EXPECT_TRUE(clap_entry.init(""));
    EXPECT_TRUE(clap_entry.init("/home/u/.clap/Sk\xffrnvel.clap"));  // not UTF-8
    EXPECT_EQ(clap_plugin_path(), "");
    EXPECT_TRUE(clap_entry.init("/home/ü/.clap/Skarnvel.clap"));
    EXPECT_EQ(clap_plugin_path(), "/home/ü/.clap/Skarnvel.clap");
    EXPECT_TRUE(clap_entry.init("/elsewhere/Skarnvel.clap"));
    EXPECT_EQ(clap_plugin_path(), "/home/ü/.clap/Skarnvel.clap");
    clap_entry.deinit();
    EXPECT_EQ(clap_plugin_path(), "/home/ü/.clap/Skarnvel.clap") << "kept for the life of the library";
}

TEST(ClapEntry, Utf8Validation) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"plain ascii", true},
        {"\xc3\xbc", true},          // ü
        {"\xe2\x82\xac", true},      // €
        {"\xf0\x9f\x8e\xb8", true},  // U+1F3B8
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xff", false},
        {"\xc3", false},              // cut short
        {"\xc0\xaf", false},          // overlong '/'
        {"\xe0\x80\xaf", false},      // overlong '/'
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xe2\x28\xa1", false},      // bad continuation
        {"\x80", false},              // lone continuation
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

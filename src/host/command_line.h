// Reading a command line the way Skarnvel's programs do: options with a value in the next
// argument, --help and --version answered alike, and a missing value reported through the
// program's own usage error so every program keeps its own message prefix and exit code.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace skarnvel::host {

class CommandLine {
  public:
    using UsageError = void (*)(const std::string& message);

    // usage_error must not return (it exits).
    CommandLine(int argc, char** argv, UsageError usage_error) : argc_(argc), argv_(argv), usage_error_(usage_error) {}

    // Steps to the next argument; false once they are all read.
    bool next() {
        if (i_ + 1 >= argc_) return false;
        arg_ = argv_[++i_];
        return true;
    }
    const std::string& arg() const { return arg_; }
    bool is(std::string_view name) const { return arg_ == name; }

    // The value after the current option; a missing one is a usage error.
    std::string value() {
        if (i_ + 1 >= argc_) {
            usage_error_("option " + arg_ + " needs a value");
            std::exit(2);  // usage_error exits; this only keeps a wrong one from reading past argv
        }
        return argv_[++i_];
    }

    // When the current argument is `name`, stores its value into `into` (a string or an optional
    // string) and returns true.
    template <class Into>
    bool take(std::string_view name, Into& into) {
        if (arg_ != name) return false;
        into = value();
        return true;
    }

    // Answers -h/--help with `usage` and --version with "`program` `version`", then exits 0.
    void answer_help_and_version(const char* usage, const char* program, std::string_view version) const {
        if (is("-h") || is("--help")) {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (is("--version")) {
            std::printf("%s %.*s\n", program, static_cast<int>(version.size()), version.data());
            std::exit(0);
        }
    }

  private:
    int argc_;
    char** argv_;
    UsageError usage_error_;
    int i_ = 0;
    std::string arg_;
};

}  // namespace skarnvel::host

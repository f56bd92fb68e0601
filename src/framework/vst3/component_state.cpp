// The component state that hosts keep in their projects.
#include "framework/vst3/plugin.h"

namespace skarnvel::framework::vst3 {

// [main-thread] Until the state blob is wired in, saving writes nothing and loading accepts any
// stream and leaves every value as it is. Both report success so that a host can save and reopen
// a project without an error dialog.
sb::tresult Vst3Plugin::save_component_state(sb::IBStream&) noexcept { return sb::kResultOk; }

sb::tresult Vst3Plugin::load_component_state(sb::IBStream&) noexcept { return sb::kResultOk; }

}  // namespace skarnvel::framework::vst3

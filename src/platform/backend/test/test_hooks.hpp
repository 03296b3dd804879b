#pragma once
// The hooks through which the gui tests drive the real program, read from its environment. Linked only into
// builds with the development capability (debug and test builds): the release program has none of this.
//   ZS_TEST_MAIN_URL                        the address window "main" loads in place of the start address
//   ZS_TEST_PERMISSION_ANSWER=allow|deny    permission prompts are answered at once with it
//   ZS_TEST_MOCK_CAPTURE=1                  web views see the engine's mock microphone and camera
//   ZS_TEST_CONTROL                         the path of a Unix socket on which the tests run scripts in a
//                                           window's web view (test_control.hpp)

#include "platform/runtime/backend.hpp"

namespace zs::gtk::test {

// The GTK backend with the hooks the environment turns on (a BackendFactory).
Result<std::shared_ptr<Services>> create_backend_from_environment(const RuntimeOptions& options);

} // namespace zs::gtk::test

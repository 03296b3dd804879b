#pragma once
// The thirteen platform plugins, registered in their fixed order with the program's options.

#include "platform/app/builder.hpp"

namespace app::lib {

void register_plugins(zs::Builder& builder);

} // namespace app::lib

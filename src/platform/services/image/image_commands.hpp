#pragma once
// The built-in service "image": a page makes images (from RGBA pixels, encoded bytes or one of the
// program's files), kept under ids in its resource table, and reads them back. Status items take them.

#include "platform/runtime/plugin.hpp"

namespace zs {

class ImageCommands final : public Plugin {
public:
    std::string_view name() const override { return "image"; }
    Result<void> init(const PluginContext& context) override;
};

} // namespace zs

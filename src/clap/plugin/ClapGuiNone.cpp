// The build for a platform without an editor window: the plug-in offers no clap.gui.
#include "ClapGuiWindow.h"

namespace vornelio {

ClapGuiPlatform ClapGuiWindow::platform() noexcept { return {nullptr, false}; }

std::unique_ptr<ClapGuiWindow> ClapGuiWindow::create(editor::Editor&, ClapGuiClient&) noexcept {
    return nullptr;
}

}  // namespace vornelio

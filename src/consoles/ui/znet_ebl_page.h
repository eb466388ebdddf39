#pragma once
// The radio firmware update's controls on the radio console's page "OTA
// EM250 Bootloader": file, start and cancel, queries, options, the
// automatic updater and the toolbox. They bind to the console's update
// engine; the engine prints to the page's memo itself.
#include <functional>
#include <string>

class QWidget;

namespace vel {
class ZNetConsole;
}

namespace vel::ui {

// Chooses a file: the dialog preset with a path, the chosen path or "".
using EblFileChooser = std::function<std::string(const std::string& preset)>;

// Adds the controls to area (a widget with a vertical layout).
void buildEblPage(QWidget* area, ZNetConsole& logic, const EblFileChooser& choose);

} // namespace vel::ui

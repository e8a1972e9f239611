// Windows tells neither who may use a COM port nor which program has it open: the
// messages name the device only.
#include "app/DeviceAccess.h"

#include "common/Messages.h"

namespace zv::app {

std::string NoAccess(const std::string&, const std::string& shown) { return msg::ZarizeniNepristupne(shown); }

std::string Held(const std::string&, const std::string& shown) { return msg::ZarizeniObsazeno(shown); }

}  // namespace zv::app

/*
 * Supplies the base broker's destructor and its default of no accessory options.
 */
#include "ImportOrExportBroker.h"

namespace quorvel {

ImportOrExportBroker::~ImportOrExportBroker() = default;

QWidget* ImportOrExportBroker::accessoryConfigurationViewController()
{
    return nullptr;
}

} // namespace quorvel

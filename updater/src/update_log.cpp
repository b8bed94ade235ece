/*
 * Adds a line to the update log: the local time as year/month/day hour:minute:second, a tab, then
 * the text; null text writes nothing.
 */
#include <ctime>
#include <string>

#include "platform/errors.h"
#include "updater/progress.h"

void UPDTWriteLog(const char* szText) {
    if (szText == nullptr) return;
    char stamp[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof(stamp), "%Y/%m/%d %H:%M:%S", &local);

    std::string line = stamp;
    line += '\t';
    line += szText;
    KWORCErrLogSet(kUpdateLogFile, line.c_str());
}

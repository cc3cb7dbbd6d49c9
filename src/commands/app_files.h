// The files both front ends write, named after the desktop client's executable so a dealer who
// uses both keeps one record: reduzer-dealer-admin.txt (log), reduzer-dealer-admin_SN.txt
// (serial list) and Accounts.txt (created accounts).
#pragma once

#include <filesystem>

#include "core/log_writer.h"

namespace reduzer {

struct AppFiles {
    LogWriter log;
    LogWriter serialList;
    std::filesystem::path accountsPath;

    static AppFiles InFolder(const std::filesystem::path& dataDir);
};

}  // namespace reduzer

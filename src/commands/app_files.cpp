#include "commands/app_files.h"

namespace reduzer {

AppFiles AppFiles::InFolder(const std::filesystem::path& dataDir) {
    AppFiles files;
    files.log.setPath(dataDir / "reduzer-dealer-admin.txt");
    files.serialList.setPath(SerialListPath(files.log.path()));
    files.accountsPath = dataDir / "Accounts.txt";
    return files;
}

}  // namespace reduzer

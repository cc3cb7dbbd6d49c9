// The transaction log: dated lines appended to a text file that is moved to a stamped name
// once it grows above 10485760 bytes. Never throws, never stops its caller; the first line it
// cannot write is reported on standard error.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace reduzer {

class LogWriter {
  public:
    static constexpr std::uintmax_t kRotateAbove = 10'485'760;

    explicit LogWriter(std::filesystem::path path = {});

    const std::filesystem::path& path() const { return path_; }
    void setPath(std::filesystem::path path) { path_ = std::move(path); }

    // Appends "[" + date-time + "] " + line (or the line alone), then rotates if needed.
    // An empty path writes nothing.
    void AddToMemoLOG(std::string_view utf8Line, bool addDate) noexcept;

    // Local time source; tests replace it.
    std::function<std::tm()> clock;
    // Where the first failed write of this writer is reported (standard error when empty).
    std::function<void(const std::string&)> onFailure;

  private:
    std::filesystem::path path_;
    bool failureReported_ = false;
};

// "dd.mm.yyyy hh:mm:ss", the fixed short-date and long-time form of the log prefix.
std::string DateTimeText(const std::tm& t);

// The log path with its extension replaced by "_" + stamp + ".txt", the stamp being
// dateTimeText with every ':', '/', '-', '.' and space replaced by '_'.
std::filesystem::path RotatedLogPath(const std::filesystem::path& logPath,
                                     std::string_view dateTimeText);

// The serial list file beside a log file: "x.txt" -> "x_SN.txt".
std::filesystem::path SerialListPath(const std::filesystem::path& logPath);

}  // namespace reduzer

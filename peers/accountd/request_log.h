// One line per handled request: time, peer, dealer login, request, result and a short detail.
// Never a password, a digest or a key. Each line is one write(), so lines from different
// threads do not interleave.
#pragma once

#include <string_view>

namespace reduzer::accountd {

class RequestLog {
  public:
    explicit RequestLog(int fd) : fd_(fd) {}  // fd < 0: log nothing
    void Write(std::string_view peer, std::string_view login, std::string_view request,
               std::string_view result, std::string_view detail) const;
    void Note(std::string_view text) const;  // a line of its own (start, stop, errors)

  private:
    void Emit(std::string& line) const;
    int fd_;
};

}  // namespace reduzer::accountd

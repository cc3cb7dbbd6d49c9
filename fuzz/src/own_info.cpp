// Own-information blocks: the decoder never reads outside the block, decodes only what fits,
// and what it decodes survives a rebuild with the server's writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/own_info.h"

using namespace reduzer;

namespace {

std::int32_t CodeOf(const std::string& text) {
    for (std::int32_t code = 0; code < 4; ++code) {
        if (PermissionText(code) == text) {
            return code;
        }
    }
    return 4;
}

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Reused across inputs, as the window reuses its entries between downloads.
    static std::vector<TOwnDataBaseItemsValues> items;
    // An exact-size copy so that ASan sees any read past the block.
    std::vector<std::uint8_t> block(data, data + size);
    const OwnInfoDecodeReport report = DecodeOwnInformation(block, items);

    Check(items.size() == report.decodedCount);
    Check(size < 4 ? report.decodedCount == 0 && report.malformed : true);
    Check(report.decodedCount <= (size < 4 ? 0 : (size - 4) / 16));
    Check(report.declaredCount < 0 || report.decodedCount <= std::size_t(report.declaredCount));
    Check(report.malformed || report.decodedCount == std::size_t(report.declaredCount));

    OwnInfoBlockWriter writer;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        Check(item.Position == i + 1);
        Check(item.CreditsLeft ==
              std::int32_t(std::uint32_t(item.CreditsTotal) - std::uint32_t(item.CreditsUsed)));
        writer.Add(CodeOf(item.Permisions), item.CreditsTotal, item.CreditsUsed, item.UserName);
    }
    std::vector<TOwnDataBaseItemsValues> again;
    const OwnInfoDecodeReport second = DecodeOwnInformation(writer.Finish(), again);
    Check(!second.malformed && second.decodedCount == items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        Check(again[i].UserName == items[i].UserName);
        Check(again[i].Permisions == items[i].Permisions);
        Check(again[i].CreditsTotal == items[i].CreditsTotal);
        Check(again[i].CreditsUsed == items[i].CreditsUsed);
    }
    return 0;
}

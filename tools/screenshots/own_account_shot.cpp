// The own account window with a few hundred made-up sub-accounts, for its picture.
#include <QApplication>
#include <QDeadlineTimer>

#include <array>
#include <cstdint>

#include "owninfo/own_info_form.h"
#include "window_shots.h"

namespace {

// Builds rows made-up accounts from a fixed seed, so every run yields the same list and the same
// picture; zero rows gives an empty list.
std::vector<reduzer::TOwnDataBaseItemsValues> SampleAccounts(int rows) {
    static constexpr std::array<const char*, 16> kNames{
        "alex",   "maria", "ivan", "olga",  "peter", "nina",  "sergey", "anna",
        "dmitry", "elena", "oleg", "irina", "pavel", "sofia", "viktor", "tanya"};
    static constexpr std::array<const char*, 8> kTails{"_shop", "-service", ".repair", "_gsm",
                                                       "2019",  "_unlock",  "-mobile", "_center"};
    static constexpr std::array<const char*, 4> kPermissions{"FULL", "SELL", "VALIDATE", "NONE"};

    // A linear congruential generator whose multiply and add wrap modulo 2^32 through unsigned
    // arithmetic; next() drops the low 8 bits, which cycle with short periods in such a generator.
    std::uint32_t seed = 20171103;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<reduzer::TOwnDataBaseItemsValues> accounts(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        auto& a = accounts[static_cast<std::size_t>(i)];
        a.Position = static_cast<std::uint32_t>(i + 1);
        // Each account takes several draws from the same sequence, so changing the number or order
        // of next() calls changes every later account.
        a.UserName = std::string(kNames[next() % kNames.size()]) + kTails[next() % kTails.size()];
        if (next() % 3 == 0) {
            a.UserName += std::to_string(next() % 100);
        }
        // next() % 500 lies in 0..499, so the total is a multiple of 10 from 10 to 5000.
        a.CreditsTotal = static_cast<std::int32_t>(10 * (1 + next() % 500));
        // The modulus is total + 1, so used lies in 0..CreditsTotal and no generated account is
        // overspent.
        a.CreditsUsed =
            static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(a.CreditsTotal + 1));
        // When next() % 10 is below 6, the permission is FULL; otherwise a second draw picks any
        // of the four, FULL included.
        a.Permisions = kPermissions[(next() % 10) < 6 ? 0 : next() % kPermissions.size()];
    }
    // Row 7 is overwritten after the loop, so its generated values never appear.
    if (rows > 7) {  // one account that spent more than it was given
        accounts[7].CreditsTotal = 5;
        accounts[7].CreditsUsed = 7;
    }
    // Left is computed only after the override, so row 7 gets 5 - 7; the unsigned difference wraps
    // and converts back to -2.
    for (auto& a : accounts) {
        a.CreditsLeft = static_cast<std::int32_t>(static_cast<std::uint32_t>(a.CreditsTotal) -
                                                  static_cast<std::uint32_t>(a.CreditsUsed));
    }
    return accounts;
}

// Keeps handling events until the time is up, even when nothing is pending, so late layout and
// repaint work lands before a grab.
void Pump(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

}  // namespace

namespace reduzer {

bool TakeOwnAccountShot(const QDir& dir, int rows) {
    OwnAccountData data;
    data.OwnDataBaseItems = SampleAccounts(rows);
    data.ReceivedRecordsCount = static_cast<std::int32_t>(data.OwnDataBaseItems.size());

    TOwnInfoForm form;
    form.ReloadCoolListViewWithReceivedDataBase(data);
    form.OwnCoolListView()->Refresh();
    form.show();
    form.activateWindow();
    // Waits at most 3 s for activation; if the window never becomes active, the picture is still
    // taken.
    QDeadlineTimer deadline(3000);
    while (!form.isActiveWindow() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    form.ScrollBox00()->setFocus();
    form.OwnCoolListView()->SetItemIndex(4);
    // Lets the focus change and the selected row repaint before SaveShot grabs the form.
    Pump(200);
    return SaveShot(form, dir, QStringLiteral("own-account-window.png"));
}

}  // namespace reduzer

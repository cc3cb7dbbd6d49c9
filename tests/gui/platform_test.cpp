// QtEventPump: returns at once when an event waits, waits out its slice when none comes.
// QtClientSocket: its four notifications against a real QTcpServer on a free loopback port.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>

#include "platform/qt/qt_client_socket.h"
#include "platform/qt/qt_event_pump.h"

using reduzer::IClientSocket;
using reduzer::QtClientSocket;
using reduzer::QtEventPump;

namespace {

// Pumps until done() or the deadline; true when done() came true.
bool PumpUntil(QtEventPump& pump, const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        pump.Pump(10);
    }
    return true;
}

struct Notifications {
    int connects = 0;
    int disconnects = 0;
    int errors = 0;
    int reads = 0;

    IClientSocket::Handlers handlers() {
        return IClientSocket::Handlers{[this] { ++connects; }, [this] { ++disconnects; },
                                       [this] { ++errors; }, [this] { ++reads; }};
    }
};

// A client connected to a server socket, both on this thread.
struct Connection {
    QTcpServer server;
    QtClientSocket client;
    Notifications seen;
    QTcpSocket* peer = nullptr;

    bool open(QtEventPump& pump) {
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            return false;
        }
        client.SetHandlers(seen.handlers());
        client.Open("127.0.0.1", server.serverPort());
        if (!PumpUntil(pump,
                       [&] { return seen.connects == 1 && server.hasPendingConnections(); })) {
            return false;
        }
        peer = server.nextPendingConnection();
        return peer != nullptr;
    }
};

std::string Receive(IClientSocket& socket) {
    std::string text(socket.BytesAvailable(), '\0');
    const auto n = socket.Receive(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

}  // namespace

class PlatformTest : public QObject {
    Q_OBJECT

  private slots:
    void pumpWithDataWaitingReturnsAtOnce() {
        QtEventPump pump;
        Connection c;
        QVERIFY(c.open(pump));
        constexpr int kRounds = 20;
        QElapsedTimer clock;
        qint64 spent = 0;
        for (int i = 0; i < kRounds; ++i) {
            const int readsBefore = c.seen.reads;
            c.peer->write("x", 1);
            QVERIFY(c.peer->flush());  // the byte waits in the client's receive queue now
            clock.start();
            pump.Pump(10);
            spent += clock.nsecsElapsed();
            QCOMPARE(c.seen.reads, readsBefore + 1);
            QCOMPARE(Receive(c.client), std::string("x"));
        }
        // A pump that slept its slice after handling the data would need 10 ms a round.
        QVERIFY2(spent / kRounds < 3'000'000, qPrintable(QString::number(spent / kRounds)));
    }

    void idlePumpWaitsItsSlice_data() {
        QTest::addColumn<int>("sliceMs");
        QTest::newRow("10 ms") << 10;
        QTest::newRow("50 ms") << 50;
    }
    void idlePumpWaitsItsSlice() {
        QFETCH(int, sliceMs);
        QtEventPump pump;
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QElapsedTimer clock;
        clock.start();
        pump.Pump(sliceMs);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= sliceMs - 1, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < sliceMs + 200, qPrintable(QString::number(elapsed)));
    }

    void pumpReturnsWhenAnAnswerArrivesMidSlice() {
        QtEventPump pump;
        Connection c;
        QVERIFY(c.open(pump));
        connect(c.peer, &QTcpSocket::readyRead, c.peer, [&] { c.peer->write(c.peer->readAll()); });
        const std::uint8_t ping[] = {'p'};
        QCOMPARE(c.client.Send(ping, 1), 1);
        QElapsedTimer clock;
        clock.start();
        int pumps = 0;
        while (c.seen.reads == 0 && pumps < 5) {
            pump.Pump(1000);
            ++pumps;
        }
        QCOMPARE(c.seen.reads, 1);
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(Receive(c.client), std::string("p"));
    }

    void socketTalksBothWaysAndSeesAnOrderlyClose() {
        QtEventPump pump;
        Connection c;
        QVERIFY(c.open(pump));
        QVERIFY(c.client.IsActive());

        const std::string hello = "hello";
        QCOMPARE(c.client.Send(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()),
                 std::int64_t(hello.size()));
        QVERIFY(PumpUntil(pump, [&] { return c.peer->bytesAvailable() >= 5; }));
        QCOMPARE(c.peer->readAll(), QByteArray("hello"));

        // The server answers and closes at once: the answer stays readable after the close.
        c.peer->write("bye");
        c.peer->disconnectFromHost();
        QVERIFY(PumpUntil(pump, [&] { return c.seen.disconnects == 1; }));
        QVERIFY(c.seen.reads >= 1);
        QCOMPARE(c.seen.errors, 0);
        QVERIFY(!c.client.IsActive());
        QCOMPARE(c.client.BytesAvailable(), std::size_t(3));
        QCOMPARE(Receive(c.client), std::string("bye"));
        const std::uint8_t more[] = {1};
        QCOMPARE(c.client.Send(more, 1), std::int64_t(-1));
    }

    void refusedConnectionIsAnError() {
        QtEventPump pump;
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }  // nobody listens there now
        QtClientSocket client;
        Notifications seen;
        client.SetHandlers(seen.handlers());
        client.Open("127.0.0.1", port);
        QVERIFY(PumpUntil(pump, [&] { return seen.errors > 0; }));
        QCOMPARE(seen.connects, 0);
        QVERIFY(!client.IsActive());
    }

    void closeByTheOwnerRunsNoHandler() {
        QtEventPump pump;
        Connection c;
        QVERIFY(c.open(pump));
        c.client.Close();
        QVERIFY(!c.client.IsActive());
        QCOMPARE(c.seen.disconnects, 0);
        QCOMPARE(c.seen.errors, 0);
        // The server sees the connection end.
        QVERIFY(
            PumpUntil(pump, [&] { return c.peer->state() == QAbstractSocket::UnconnectedState; }));
        QCOMPARE(c.seen.disconnects, 0);
    }

    void socketFromTheFactoryIsDestroyedWhileConnected() {
        QtEventPump pump;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        int calls = 0;
        {
            std::unique_ptr<IClientSocket> socket = QtClientSocket::Factory()();
            socket->SetHandlers({[&] { ++calls; }, [&] { ++calls; }, [&] { ++calls; }, {}});
            socket->Open("127.0.0.1", server.serverPort());
            QVERIFY(PumpUntil(pump, [&] { return socket->IsActive(); }));
        }
        QCOMPARE(calls, 1);  // the connect; nothing from the destruction
    }
};

QTEST_MAIN(PlatformTest)
#include "platform_test.moc"

#include "platform/qt/qt_client_socket.h"

#include <QSignalBlocker>
#include <QString>

namespace reduzer {

QtClientSocket::QtClientSocket() {
    QObject::connect(&socket_, &QTcpSocket::connected, [this] {
        if (handlers_.onConnect) {
            handlers_.onConnect();
        }
    });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] {
        if (handlers_.onDisconnect) {
            handlers_.onDisconnect();
        }
    });
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
        if (handlers_.onRead) {
            handlers_.onRead();
        }
    });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
        // An orderly close by the peer is reported by disconnected alone.
        if (e == QAbstractSocket::RemoteHostClosedError) {
            return;
        }
        if (handlers_.onError) {
            handlers_.onError();
        }
    });
}

QtClientSocket::~QtClientSocket() {
    socket_.blockSignals(true);
    socket_.abort();
}

void QtClientSocket::SetHandlers(Handlers handlers) {
    handlers_ = std::move(handlers);
}

void QtClientSocket::Open(const std::string& host, std::uint16_t port) {
    {
        const QSignalBlocker quiet(socket_);
        socket_.abort();
    }
    socket_.connectToHost(QString::fromStdString(host), port);
}

bool QtClientSocket::IsActive() const {
    return socket_.state() == QAbstractSocket::ConnectedState;
}

std::int64_t QtClientSocket::Send(const std::uint8_t* data, std::size_t length) {
    if (!IsActive()) {
        return -1;
    }
    const qint64 accepted =
        socket_.write(reinterpret_cast<const char*>(data), static_cast<qint64>(length));
    if (accepted > 0) {
        socket_.flush();  // hand what the kernel takes now; the rest goes out while pumping
    }
    return accepted;
}

std::int64_t QtClientSocket::Receive(std::uint8_t* dst, std::size_t maxLength) {
    if (maxLength == 0 || !socket_.isOpen()) {
        return 0;
    }
    return socket_.read(reinterpret_cast<char*>(dst), static_cast<qint64>(maxLength));
}

std::size_t QtClientSocket::BytesAvailable() const {
    const qint64 n = socket_.bytesAvailable();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void QtClientSocket::Close() {
    const QSignalBlocker quiet(socket_);
    socket_.abort();
}

ClientSocketFactory QtClientSocket::Factory() {
    return [] { return std::make_unique<QtClientSocket>(); };
}

}  // namespace reduzer

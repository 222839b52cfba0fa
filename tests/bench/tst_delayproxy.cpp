// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmarks' proxy in front of a real TCP server that echoes what it gets: every byte goes
// through in order both ways, none before its delay, and a stall keeps the connection and
// holds what comes until it passes again.

#include "DelayProxy.h"

#include <chrono>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace
{

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Echoes every byte back on the connection it came on, and notes when the first came.
class EchoServer : public QObject
{
public:
    EchoServer()
    {
        m_listener.listen(QHostAddress::LocalHost);
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
                ++connections;
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    const QByteArray bytes = socket->readAll();
                    if (!firstAt && !bytes.isEmpty())
                        firstAt = nowMs();
                    received += bytes;
                    socket->write(bytes);
                });
                connect(socket, &QTcpSocket::disconnected, this, [this] { ++disconnections; });
            }
        });
    }
    quint16 port() const { return m_listener.serverPort(); }

    int connections = 0;
    int disconnections = 0;
    QByteArray received;
    qint64 firstAt = 0;

private:
    QTcpServer m_listener;
};

// What the client got back, read as it comes.
struct Client {
    QTcpSocket socket;
    QByteArray received;
    qint64 firstAt = 0;

    explicit Client(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            const QByteArray bytes = socket.readAll();
            if (!firstAt && !bytes.isEmpty())
                firstAt = nowMs();
            received += bytes;
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
};

} // namespace

class TestDelayProxy : public QObject
{
    Q_OBJECT

private slots:
    void forwardsEverythingInOrder_data();
    void forwardsEverythingInOrder();
    void nothingArrivesBeforeItsDelay();
    void stallKeepsTheConnectionAndHoldsWhatComes();
};

void TestDelayProxy::forwardsEverythingInOrder_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("no delay") << 0;
    QTest::newRow("30 ms each way") << 30;
}

void TestDelayProxy::forwardsEverythingInOrder()
{
    QFETCH(int, delayMs);
    EchoServer server;
    bench::DelayProxy proxy(server.port(), std::chrono::milliseconds(delayMs));
    QCOMPARE(proxy.error(), QString());
    Client client(proxy.port());
    QVERIFY(client.socket.waitForConnected(30000));
    // Pieces of many sizes written without waiting, more than the proxy reads at once.
    QByteArray sent;
    for (int piece = 0; sent.size() < 3 << 20; ++piece) {
        QByteArray bytes(1 + (piece * 7919) % 150000, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((sent.size() + i) * 31 % 251);
        client.socket.write(bytes);
        sent += bytes;
    }
    QTRY_COMPARE_WITH_TIMEOUT(client.received.size(), sent.size(), 120000);
    QVERIFY(server.received == sent);
    QVERIFY(client.received == sent);
    QCOMPARE(server.connections, 1);
}

void TestDelayProxy::nothingArrivesBeforeItsDelay()
{
    EchoServer server;
    bench::DelayProxy proxy(server.port(), std::chrono::milliseconds(100));
    Client client(proxy.port());
    QVERIFY(client.socket.waitForConnected(30000));
    QTRY_COMPARE_WITH_TIMEOUT(server.connections, 1, 30000);
    const qint64 sentAt = nowMs();
    client.socket.write("ping");
    QTRY_COMPARE_WITH_TIMEOUT(client.received, QByteArray("ping"), 30000);
    QVERIFY2(server.firstAt - sentAt >= 100, qPrintable(QString::number(server.firstAt - sentAt)));
    QVERIFY2(client.firstAt - server.firstAt >= 100,
             qPrintable(QString::number(client.firstAt - server.firstAt)));
}

void TestDelayProxy::stallKeepsTheConnectionAndHoldsWhatComes()
{
    EchoServer server;
    bench::DelayProxy proxy(server.port(), std::chrono::milliseconds(0));
    Client client(proxy.port());
    QVERIFY(client.socket.waitForConnected(30000));
    client.socket.write("before ");
    QTRY_COMPARE_WITH_TIMEOUT(client.received, QByteArray("before "), 30000);

    proxy.stall();
    client.socket.write("while stalled");
    QVERIFY(client.socket.waitForBytesWritten(30000));
    // A while with events running: whatever the machine's speed, nothing may come through.
    QTest::qWait(300);
    QCOMPARE(server.received, QByteArray("before "));
    QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    // Then out again on the same connection, nothing lost.
    proxy.pass();
    QTRY_COMPARE_WITH_TIMEOUT(client.received, QByteArray("before while stalled"), 30000);
    QCOMPARE(server.connections, 1);
    QCOMPARE(server.disconnections, 0);

    // A client that gives up while stalled is gone at the server once the proxy passes.
    proxy.stall();
    client.socket.write("last words");
    client.socket.disconnectFromHost();
    proxy.pass();
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 30000);
    QCOMPARE(server.received, QByteArray("before while stalledlast words"));
}

QTEST_GUILESS_MAIN(TestDelayProxy)
#include "tst_delayproxy.moc"

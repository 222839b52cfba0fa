// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <vector>

// A TCP proxy on loopback in front of a server's Unix socket that can stop forwarding at any
// moment while keeping every connection open: the network that stalls without a word. The
// kernel still acknowledges what comes in, so the seat's keepalives see nothing wrong.
class StallingProxy : public QObject
{
public:
    explicit StallingProxy(QString serverSocket) : m_serverSocket(std::move(serverSocket))
    {
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_listener.nextPendingConnection())
                pair(client);
        });
        m_listener.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_listener.serverPort(); }
    // Stops forwarding; what comes meanwhile waits in the proxy.
    void stall() { m_stalled = true; }
    // Forwards again, and what waited goes through.
    void pass()
    {
        m_stalled = false;
        for (auto& [client, server] : m_pairs) {
            if (client && server) {
                forward(client, server);
                forward(server, client);
            }
        }
    }

private:
    void pair(QTcpSocket* client)
    {
        client->setParent(this);
        auto* server = new QLocalSocket(this);
        server->connectToServer(m_serverSocket);
        m_pairs.emplace_back(client, server);
        connect(client, &QTcpSocket::readyRead, this, [this, client, server] {
            if (!m_stalled)
                forward(client, server);
        });
        connect(server, &QLocalSocket::readyRead, this, [this, client, server] {
            if (!m_stalled)
                forward(server, client);
        });
        connect(client, &QTcpSocket::disconnected, server, &QLocalSocket::disconnectFromServer);
        connect(server, &QLocalSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    }
    static void forward(QIODevice* from, QIODevice* to) { to->write(from->readAll()); }

    QString m_serverSocket;
    QTcpServer m_listener;
    std::vector<std::pair<QPointer<QTcpSocket>, QPointer<QLocalSocket>>> m_pairs;
    bool m_stalled = false;
};

// Asks the version feed whether a newer release of the editor exists and says so when the answer
// changes. GUI thread; the network manager delivers its replies there.
#pragma once

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <cstdint>

class QNetworkAccessManager;
class QNetworkReply;
class SettingsStore;

class UpdateCheckService : public QObject {
    Q_OBJECT

public:
    struct Config {
        // The feed; only https is taken, plain http only on the loopback host (tests).
        QUrl feedUrl{"https://downloads.morvanta.com/version-flat.json"};
        QString appId{"com.morvanta.film"};
        QString os{"linux"};
        std::int64_t currentVersion = 0;
        // A build with a version suffix always takes beta releases.
        bool betaBuild = false;
        // Empty: the system's certificate authorities.
        QList<QSslCertificate> caCertificates;
    };

    // The editor's configuration: this build's number and suffix, the default feed.
    static Config editorConfig();

    UpdateCheckService(SettingsStore& store, Config config, QObject* parent = nullptr);
    ~UpdateCheckService() override;

    // A feed address the service will ask: https, or http to the loopback host.
    static bool acceptableFeedUrl(const QUrl& url);

    // Starts one check and returns at once; a feed address that is not acceptable ends it with
    // checkCompleted alone.
    void checkForUpdates();
    bool updateFound() const { return m_updateFound; }

signals:
    void updateStateChanged(bool available);
    void checkCompleted();

private slots:
    void onReply(QNetworkReply* reply);

private:
    SettingsStore& m_store;
    Config m_config;
    QNetworkAccessManager* m_network = nullptr;
    bool m_updateFound = false;
};

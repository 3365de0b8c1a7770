/*
 * Fetches a JSON array of releases, picks the highest release number that fits the configured
 * application, system and beta setting, and compares it with this build's number. checkForUpdates
 * only starts the request; onReply takes the finished reply from the network manager and does the
 * rest. Every path through onReply emits checkCompleted once, after updateStateChanged when the
 * stored answer flips.
 */
#include "app/update_check_service.h"

#include "app/settings_store.h"
#include "app/version.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

namespace {

// "v" as a whole number; 0 when absent, not a number, fractional or out of range.
std::int64_t releaseNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return 0;
    }
    const double v = value.toDouble();
    // Beyond 2^53 a double no longer holds every whole number.
    if (v != std::trunc(v) || std::fabs(v) > 9007199254740992.0) {
        return 0;
    }
    return static_cast<std::int64_t>(v);
}

} // namespace

UpdateCheckService::Config UpdateCheckService::editorConfig() {
    Config config;
    config.currentVersion = appVersionNumber();
    // The two strings differ only by the suffix, so a suffix of any kind turns beta releases on.
    config.betaBuild = appVersionString() != appVersion();
    return config;
}

UpdateCheckService::UpdateCheckService(SettingsStore& store, Config config, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_config(std::move(config))
    , m_network(new QNetworkAccessManager(this)) {
    connect(m_network, &QNetworkAccessManager::finished, this, &UpdateCheckService::onReply);
}

UpdateCheckService::~UpdateCheckService() = default;

bool UpdateCheckService::acceptableFeedUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == "https") {
        return true;
    }
    const QHostAddress host(url.host());
    return url.scheme() == "http" && (url.host() == "localhost" || host.isLoopback());
}

void UpdateCheckService::checkForUpdates() {
    if (!acceptableFeedUrl(m_config.feedUrl)) {
        // Queued, so the signal arrives after this call has returned, as it does for a real
        // request.
        QMetaObject::invokeMethod(this, &UpdateCheckService::checkCompleted, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(m_config.feedUrl);
    if (!m_config.caCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(m_config.caCertificates);
        request.setSslConfiguration(tls);
    }
    m_network->get(request);
}

void UpdateCheckService::onReply(QNetworkReply* reply) {
    // Deletion waits for the event loop, so the reply stays readable for the rest of this slot.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        emit checkCompleted();
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (!document.isArray()) {
        emit checkCompleted();
        return;
    }
    // Read when the reply arrives, so a setting changed during the request already counts.
    const bool betaAllowed = m_config.betaBuild || m_store.settings().system.checkForBetaUpdates;
    // Signed: a negative release number is never newer than anything.
    std::int64_t best = 0;
    QString bestName;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject entry = element.toObject();
        if (entry.value("appId").toString() != m_config.appId ||
            entry.value("os").toString() != m_config.os) {
            continue;
        }
        if (entry.value("releaseType").toString() == "beta" && !betaAllowed) {
            continue;
        }
        const std::int64_t v = releaseNumber(entry.value("v"));
        if (v > best) {
            best = v;
            bestName = entry.value("version").toString();
        }
    }
    // With no name to show, the previous answer stands and only the end of the check is reported.
    if (bestName.isEmpty()) {
        emit checkCompleted();
        return;
    }
    const bool newer = m_config.currentVersion < best;
    if (newer != m_updateFound) {
        m_updateFound = newer;
        emit updateStateChanged(newer);
    }
    emit checkCompleted();
}

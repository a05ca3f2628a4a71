#pragma once

#include <QString>

struct InstallSettings;

// The web view for phones, from [Web] of Varnick.ini: off unless Enabled=1;
// it listens on Address (every address of the machine when empty) and Port;
// with Certificate and Key (PEM files) it speaks TLS only. A session ends
// after IdleMinutes without a request.
struct WebSettings
{
    static constexpr quint16 DefaultPort = 8080;
    static constexpr int DefaultIdleMinutes = 30;

    bool enabled = false;
    QString address;
    quint16 port = DefaultPort;
    QString certificate;
    QString key;
    int idleMinutes = DefaultIdleMinutes;

    // The values of [Web]; a missing or unreadable one takes its default.
    static WebSettings read(const InstallSettings& settings);
    // Writes every value into [Web] of the settings file (see
    // StationSettings::saveSection) and, on success, into `settings`.
    bool save(InstallSettings& settings, QString* error) const;
    bool tls() const { return !certificate.isEmpty() && !key.isEmpty(); }

    bool operator==(const WebSettings&) const = default;
};

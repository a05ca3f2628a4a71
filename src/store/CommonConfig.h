#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>

// One warning stage of the settings record (536 bytes in the stored form).
struct WARNING_STAGE
{
    quint32 Threshold = 0; // seconds since the call at which the stage begins
    quint32 BackColor = 0; // 0x00BBGGRR
    quint32 TextColor = 0;
    quint8 AudioMode = 0; // 0 mute, 1 play once, 2 repeat
    QString AudioFile;    // capacity 260

    bool operator==(const WARNING_STAGE&) const = default;
};

// The operator settings: one process-wide instance, stored byte for byte as
// the 1784-byte value of configuration key "common".
struct COMMON_CONFIG
{
    static constexpr int Size = 1784;
    static constexpr int CustomerNameCapacity = 65;
    static constexpr int PathCapacity = 260;

    QString CustomerName;
    qint32 ComPort = 0;
    quint8 DeviceAddress = 0;
    quint8 DateFormat = 0;
    quint8 DisplayRows = 0;
    quint8 DisplayColumns = 0;
    qint32 AutoRun = 0;
    qint32 AlwaysOnTop = 0;
    qint32 TrayIcon = 0;
    qint32 TimeRecordAfterFinal = 0;
    quint8 ExportPeriod = 0;
    QString ExportDir;
    quint32 NoAnswerBackColor = 0;
    quint32 NoAnswerTextColor = 0;
    WARNING_STAGE Warning1;
    WARNING_STAGE Warning2;
    quint32 FinalThreshold = 0;
    quint32 FinalBackColor = 0;
    quint32 FinalTextColor = 0;
    quint32 AttendedBackColor = 0;
    quint32 AttendedTextColor = 0;
    quint8 SortOrder = 0;

    bool operator==(const COMMON_CONFIG&) const = default;

    // The stored form: exactly Size bytes, little-endian, padding zero.
    QByteArray toBytes() const;
    // The defaults overlaid with the stored bytes: a short value sets only the
    // fields it covers, bytes past Size are ignored.
    static COMMON_CONFIG fromBytes(const QByteArray& stored);
};

// Zeroes the record, then stores the defaults.
void SetCommonConfigDefaults(COMMON_CONFIG& config);

// A stored 0x00BBGGRR colour.
QColor colorFromRef(quint32 colorRef);

// The background and text colours of a call state: 1 no answer, 2 attended,
// 3 and 4 the warnings, 5 final; nothing for any other number.
struct StateColors
{
    quint32 back;
    quint32 text;
};
std::optional<StateColors> stateColors(const COMMON_CONFIG& config, int state);

// Byte offsets of the stored form.
namespace CommonConfigLayout {
constexpr int CustomerName = 0;
constexpr int ComPort = 132;
constexpr int DeviceAddress = 136;
constexpr int DateFormat = 137;
constexpr int DisplayRows = 138;
constexpr int DisplayColumns = 139;
constexpr int AutoRun = 140;
constexpr int AlwaysOnTop = 144;
constexpr int TrayIcon = 148;
constexpr int TimeRecordAfterFinal = 152;
constexpr int ExportPeriod = 156;
constexpr int ExportDir = 158;
constexpr int NoAnswerBackColor = 680;
constexpr int NoAnswerTextColor = 684;
constexpr int Warning1 = 688;
constexpr int Warning2 = 1224;
constexpr int FinalThreshold = 1760;
constexpr int FinalBackColor = 1764;
constexpr int FinalTextColor = 1768;
constexpr int AttendedBackColor = 1772;
constexpr int AttendedTextColor = 1776;
constexpr int SortOrder = 1780;

// Within a warning stage.
constexpr int StageSize = 536;
constexpr int StageThreshold = 0;
constexpr int StageBackColor = 4;
constexpr int StageTextColor = 8;
constexpr int StageAudioMode = 12;
constexpr int StageAudioFile = 14;
} // namespace CommonConfigLayout

// Bookkeeping of the automatic export, stored as the 16-byte value of
// configuration key "AutoExport".
struct AUTO_EXPORT_STATE
{
    static constexpr int Size = 16;

    quint8 Period = 0;
    qint32 LastDay = 0;
    qint32 LastWeek = 0;
    qint32 LastMonth = 0;

    bool operator==(const AUTO_EXPORT_STATE&) const = default;

    QByteArray toBytes() const;
    // Zero-filled state overlaid with at most Size stored bytes.
    static AUTO_EXPORT_STATE fromBytes(const QByteArray& stored);
};

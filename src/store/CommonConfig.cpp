/*
 * Converts the settings and auto-export records to and from their fixed little-endian byte form,
 * with each settings field at the offset CommonConfigLayout gives. It also supplies the settings
 * defaults and the colours of each call state. put and get read and write one value at an offset
 * with no bounds check, so each offset plus the value's size must lie inside the buffer; toBytes
 * and fromBytes always work on a buffer of exactly Size bytes. fromBytes lays the stored bytes
 * over the encoded defaults, so a short stored value keeps the defaults for whatever it lacks.
 */
#include "CommonConfig.h"

#include "TextField.h"

#include <QtEndian>

#include <algorithm>

namespace L = CommonConfigLayout;

namespace {

template <typename T> void put(QByteArray& bytes, int offset, T value)
{
    qToLittleEndian<T>(value, bytes.data() + offset);
}

template <typename T> T get(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

// Stage offsets are relative to at, the stage's start (688 or 1224).
void putStage(QByteArray& bytes, int at, const WARNING_STAGE& stage)
{
    put<quint32>(bytes, at + L::StageThreshold, stage.Threshold);
    put<quint32>(bytes, at + L::StageBackColor, stage.BackColor);
    put<quint32>(bytes, at + L::StageTextColor, stage.TextColor);
    put<quint8>(bytes, at + L::StageAudioMode, stage.AudioMode);
    // AudioFile is written with PathCapacity, the same capacity getStage reads it with.
    TextField::write(bytes, at + L::StageAudioFile, COMMON_CONFIG::PathCapacity, stage.AudioFile);
}

WARNING_STAGE getStage(const QByteArray& bytes, int at)
{
    WARNING_STAGE stage;
    stage.Threshold = get<quint32>(bytes, at + L::StageThreshold);
    stage.BackColor = get<quint32>(bytes, at + L::StageBackColor);
    stage.TextColor = get<quint32>(bytes, at + L::StageTextColor);
    stage.AudioMode = get<quint8>(bytes, at + L::StageAudioMode);
    stage.AudioFile = TextField::read(bytes, at + L::StageAudioFile, COMMON_CONFIG::PathCapacity);
    return stage;
}

} // namespace

void SetCommonConfigDefaults(COMMON_CONFIG& config)
{
    // Resetting first clears every field the list below leaves out, such as the text colours and
    // the audio files.
    config = COMMON_CONFIG{};
    config.CustomerName = QStringLiteral("Halvern");
    config.ComPort = 1;
    config.DeviceAddress = 1;
    config.DateFormat = 0;
    config.DisplayRows = 3;
    config.DisplayColumns = 3;
    config.NoAnswerBackColor = 0xFFFFFF;
    config.NoAnswerTextColor = 0;
    config.Warning1.Threshold = 2;
    config.Warning1.BackColor = 0xCEBCFC;
    config.Warning2.Threshold = 3;
    config.Warning2.BackColor = 0xFFBCFC;
    config.FinalThreshold = 4;
    config.FinalBackColor = 0x0000FF;
    config.AttendedBackColor = 0x00FF00;
}

QColor colorFromRef(quint32 colorRef)
{
    // Red is the low byte: 0x0000FF gives red 255, and 0x00FF00 gives green 255.
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

std::optional<StateColors> stateColors(const COMMON_CONFIG& config, int state)
{
    // State 0, 6 or any other number gives nullopt.
    switch (state) {
    case 1:
        return StateColors{config.NoAnswerBackColor, config.NoAnswerTextColor};
    case 2:
        return StateColors{config.AttendedBackColor, config.AttendedTextColor};
    case 3:
        return StateColors{config.Warning1.BackColor, config.Warning1.TextColor};
    case 4:
        return StateColors{config.Warning2.BackColor, config.Warning2.TextColor};
    case 5:
        return StateColors{config.FinalBackColor, config.FinalTextColor};
    default:
        return std::nullopt;
    }
}

QByteArray COMMON_CONFIG::toBytes() const
{
    // Bytes that no field covers stay zero.
    QByteArray bytes(Size, '\0');
    TextField::write(bytes, L::CustomerName, CustomerNameCapacity, CustomerName);
    put<qint32>(bytes, L::ComPort, ComPort);
    put<quint8>(bytes, L::DeviceAddress, DeviceAddress);
    put<quint8>(bytes, L::DateFormat, DateFormat);
    put<quint8>(bytes, L::DisplayRows, DisplayRows);
    put<quint8>(bytes, L::DisplayColumns, DisplayColumns);
    put<qint32>(bytes, L::AutoRun, AutoRun);
    put<qint32>(bytes, L::AlwaysOnTop, AlwaysOnTop);
    put<qint32>(bytes, L::TrayIcon, TrayIcon);
    put<qint32>(bytes, L::TimeRecordAfterFinal, TimeRecordAfterFinal);
    put<quint8>(bytes, L::ExportPeriod, ExportPeriod);
    TextField::write(bytes, L::ExportDir, PathCapacity, ExportDir);
    put<quint32>(bytes, L::NoAnswerBackColor, NoAnswerBackColor);
    put<quint32>(bytes, L::NoAnswerTextColor, NoAnswerTextColor);
    putStage(bytes, L::Warning1, Warning1);
    putStage(bytes, L::Warning2, Warning2);
    put<quint32>(bytes, L::FinalThreshold, FinalThreshold);
    put<quint32>(bytes, L::FinalBackColor, FinalBackColor);
    put<quint32>(bytes, L::FinalTextColor, FinalTextColor);
    put<quint32>(bytes, L::AttendedBackColor, AttendedBackColor);
    put<quint32>(bytes, L::AttendedTextColor, AttendedTextColor);
    put<quint8>(bytes, L::SortOrder, SortOrder);
    return bytes;
}

COMMON_CONFIG COMMON_CONFIG::fromBytes(const QByteArray& stored)
{
    COMMON_CONFIG defaults;
    SetCommonConfigDefaults(defaults);
    // Encoding the defaults first lets bytes missing from the stored value keep their default.
    // Example: 140 stored bytes cover CustomerName through DisplayColumns, so AutoRun onward keep
    // defaults; 142 bytes would set only the low two bytes of AutoRun.
    QByteArray bytes = defaults.toBytes();
    // Stored bytes beyond Size are ignored, and an empty value leaves the defaults whole.
    std::copy_n(stored.constData(), std::min<qsizetype>(stored.size(), Size), bytes.data());

    COMMON_CONFIG c;
    c.CustomerName = TextField::read(bytes, L::CustomerName, CustomerNameCapacity);
    c.ComPort = get<qint32>(bytes, L::ComPort);
    c.DeviceAddress = get<quint8>(bytes, L::DeviceAddress);
    c.DateFormat = get<quint8>(bytes, L::DateFormat);
    c.DisplayRows = get<quint8>(bytes, L::DisplayRows);
    c.DisplayColumns = get<quint8>(bytes, L::DisplayColumns);
    c.AutoRun = get<qint32>(bytes, L::AutoRun);
    c.AlwaysOnTop = get<qint32>(bytes, L::AlwaysOnTop);
    c.TrayIcon = get<qint32>(bytes, L::TrayIcon);
    c.TimeRecordAfterFinal = get<qint32>(bytes, L::TimeRecordAfterFinal);
    c.ExportPeriod = get<quint8>(bytes, L::ExportPeriod);
    c.ExportDir = TextField::read(bytes, L::ExportDir, PathCapacity);
    c.NoAnswerBackColor = get<quint32>(bytes, L::NoAnswerBackColor);
    c.NoAnswerTextColor = get<quint32>(bytes, L::NoAnswerTextColor);
    c.Warning1 = getStage(bytes, L::Warning1);
    c.Warning2 = getStage(bytes, L::Warning2);
    c.FinalThreshold = get<quint32>(bytes, L::FinalThreshold);
    c.FinalBackColor = get<quint32>(bytes, L::FinalBackColor);
    c.FinalTextColor = get<quint32>(bytes, L::FinalTextColor);
    c.AttendedBackColor = get<quint32>(bytes, L::AttendedBackColor);
    c.AttendedTextColor = get<quint32>(bytes, L::AttendedTextColor);
    c.SortOrder = get<quint8>(bytes, L::SortOrder);
    return c;
}

QByteArray AUTO_EXPORT_STATE::toBytes() const
{
    QByteArray bytes(Size, '\0');
    // Period sits at 0, bytes 1 to 3 stay zero, and LastDay, LastWeek and LastMonth sit at 4, 8
    // and 12.
    put<quint8>(bytes, 0, Period);
    put<qint32>(bytes, 4, LastDay);
    put<qint32>(bytes, 8, LastWeek);
    put<qint32>(bytes, 12, LastMonth);
    return bytes;
}

AUTO_EXPORT_STATE AUTO_EXPORT_STATE::fromBytes(const QByteArray& stored)
{
    // Missing bytes here read as zero, not as defaults: an 8-byte value sets Period and LastDay
    // only.
    QByteArray bytes(Size, '\0');
    std::copy_n(stored.constData(), std::min<qsizetype>(stored.size(), Size), bytes.data());
    AUTO_EXPORT_STATE state;
    state.Period = get<quint8>(bytes, 0);
    state.LastDay = get<qint32>(bytes, 4);
    state.LastWeek = get<qint32>(bytes, 8);
    state.LastMonth = get<qint32>(bytes, 12);
    return state;
}

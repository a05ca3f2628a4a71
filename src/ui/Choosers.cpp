#include "Choosers.h"

#include <QColorDialog>
#include <QFileDialog>

namespace {

std::optional<QString> g_nextFileName;
std::optional<QString> g_nextFolder;
std::optional<std::optional<QColor>> g_nextColour;

template <typename T> std::optional<T> takeAnswer(std::optional<T>& hook)
{
    std::optional<T> answer = std::move(hook);
    hook.reset();
    return answer;
}

} // namespace

namespace Choosers {

QString openFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                     const QString& selectedFilter)
{
    if (auto answer = takeAnswer(g_nextFileName))
        return *answer;
    QString chosenFilter = selectedFilter;
    return QFileDialog::getOpenFileName(parent, caption, folder, filter, &chosenFilter,
                                        QFileDialog::DontUseNativeDialog);
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                     const QString& selectedFilter)
{
    if (auto answer = takeAnswer(g_nextFileName))
        return *answer;
    QString chosenFilter = selectedFilter;
    return QFileDialog::getSaveFileName(parent, caption, path, filter, &chosenFilter,
                                        QFileDialog::DontUseNativeDialog);
}

QString folder(QWidget* parent, const QString& caption, const QString& start)
{
    if (auto answer = takeAnswer(g_nextFolder))
        return *answer;
    return QFileDialog::getExistingDirectory(parent, caption, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

std::optional<QColor> colour(QWidget* parent, const QColor& initial)
{
    if (auto answer = takeAnswer(g_nextColour))
        return *answer;
    const QColor chosen =
        QColorDialog::getColor(initial, parent, QString(), QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

void setNextFileName(const QString& fileName)
{
    g_nextFileName = fileName;
}

void setNextFolder(const QString& folder)
{
    g_nextFolder = folder;
}

void setNextColour(std::optional<QColor> colour)
{
    g_nextColour = colour;
}

} // namespace Choosers

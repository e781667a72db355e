#include "session/applist.h"

#include <algorithm>

std::optional<App> AppList::choice() const
{
    const auto found = std::find_if(m_apps.cbegin(), m_apps.cend(),
                                    [this](const App& app) { return app.pid == m_selected; });
    if (found == m_apps.cend())
        return std::nullopt;
    return *found;
}

bool AppList::lists(qint32 pid) const
{
    return std::any_of(m_apps.cbegin(), m_apps.cend(),
                       [pid](const App& app) { return app.pid == pid; });
}

void AppList::assign(const QList<App>& apps)
{
    const bool resized = apps.size() != m_apps.size();
    beginResetModel();
    m_apps = apps;
    endResetModel();
    if (resized)
        emit countChanged();
    emit assigned();
}

void AppList::select(qint32 pid)
{
    m_selected = pid;
    if (!m_apps.isEmpty())
        emit dataChanged(index(0), index(count() - 1), {SelectedRole});
    emit selectedChanged();
}

int AppList::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant AppList::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const App& app = m_apps.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return app.name;
    case PidRole:
        return int(app.pid);
    case SelectedRole:
        // Worked out on each read; an id not in the list marks no row.
        return app.pid == m_selected;
    }
    return {};
}

QHash<int, QByteArray> AppList::roleNames() const
{
    return {{PidRole, "pid"}, {NameRole, "name"}, {SelectedRole, "selected"}};
}

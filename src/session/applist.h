#pragma once

#include "listening/capture.h"

#include <QAbstractListModel>
#include <QList>
#include <optional>

// The picker's applications and the selection, the one store of both, as a list model for the
// view: one row per application, with its process id, its name and whether it is the selected
// one as roles "pid", "name" and "selected". Every assignment notifies, also an unchanged one.
class AppList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { PidRole = Qt::UserRole + 1, NameRole, SelectedRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    const QList<App>& apps() const { return m_apps; }
    // The selected application's process id; 0 for none. It need not be listed.
    qint32 selected() const { return m_selected; }
    // The selected application, when it is listed.
    std::optional<App> choice() const;
    bool lists(qint32 pid) const;

    // Takes a new list in, row for row.
    void assign(const QList<App>& apps);
    // Marks the application with this process id as the selected one; none for another id.
    void select(qint32 pid);

    int count() const { return int(m_apps.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void assigned();
    void selectedChanged();

private:
    QList<App> m_apps;
    qint32 m_selected = 0;
};

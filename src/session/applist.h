#pragma once

#include "listening/capture.h"

#include <QAbstractListModel>
#include <QList>

// The picker's applications for a view: one row per application, with its process id and
// name as roles "pid" and "name".
class AppList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { PidRole = Qt::UserRole + 1, NameRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    // Takes a new list in, row for row.
    void assign(const QList<App>& apps);

    int count() const { return int(m_apps.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<App> m_apps;
};

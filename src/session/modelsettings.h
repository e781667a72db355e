#pragma once

#include "base/cancellation.h"
#include "base/settingsfile.h"
#include "coaching/localmodel.h"
#include "session/speechmodels.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <memory>

class QNetworkAccessManager;

// What the settings view edits: the model server's address and the model, the local servers
// found for the user, a check of the choice, and saving it. Saving changes the running model at
// once; settings from the command line or the environment stay as they are, and the view says so.
// Every request runs in the background; none blocks the window.
class ModelSettings : public QObject {
    Q_OBJECT
    // The address and name as the view shows them, edited or not.
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // Why a field cannot be changed here ("Set by --model-url on the command line."), or empty.
    Q_PROPERTY(QString addressFixed READ addressFixed CONSTANT)
    Q_PROPERTY(QString nameFixed READ nameFixed CONSTANT)
    // Base addresses of the local servers that answered the latest search, and whether one runs.
    Q_PROPERTY(QStringList servers READ servers NOTIFY serversChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    // The models the server at `address` lists.
    Q_PROPERTY(QStringList models READ models NOTIFY modelsChanged)
    // The latest check: running, what it showed (as `murmurline --test` does) and how long the
    // answer took ("Answered in 3.2 s").
    Q_PROPERTY(bool checking READ checking NOTIFY checkChanged)
    Q_PROPERTY(QString result READ result NOTIFY checkChanged)
    Q_PROPERTY(QString timing READ timing NOTIFY checkChanged)
    // Why the latest save failed, or empty.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    // The speech model's section, when the program has one.
    Q_PROPERTY(SpeechModels* speech READ speech CONSTANT)

public:
    ModelSettings(LocalModel& model, SettingsFile& file, QObject* parent = nullptr);
    ~ModelSettings() override;

    QString address() const { return m_address; }
    QString name() const { return m_name; }
    QString addressFixed() const;
    QString nameFixed() const;
    QStringList servers() const { return m_servers; }
    bool searching() const { return m_searching; }
    QStringList models() const { return m_models; }
    bool checking() const { return m_checking; }
    QString result() const { return m_result; }
    QString timing() const { return m_timing; }
    QString problem() const { return m_problem; }

    SpeechModels* speech() const { return m_speech; }
    // Before the view is made: the speech section stays the same for the settings' life.
    void setSpeech(SpeechModels* speech) { m_speech = speech; }

    void setAddress(const QString& value);
    void setName(const QString& value);

    // Shows the settings in use and looks for local servers.
    Q_INVOKABLE void open();
    Q_INVOKABLE void search();
    // Asks the address for its models.
    Q_INVOKABLE void list();
    // Asks the chosen server and model for cards for the first practice question.
    Q_INVOKABLE void check();
    // Saves the address and name and uses them from now on; false, with `problem` set, when the
    // address is refused or the file cannot be written. An empty address searches again.
    Q_INVOKABLE bool save();

signals:
    void addressChanged();
    void nameChanged();
    void serversChanged();
    void searchingChanged();
    void modelsChanged();
    void checkChanged();
    void problemChanged();

private:
    QCoro::Task<> find(std::shared_ptr<Cancellation> cancellation);
    QCoro::Task<> fetch(QString address, std::shared_ptr<Cancellation> cancellation);
    QCoro::Task<> run(std::shared_ptr<Cancellation> cancellation);
    // The settings the view describes, with what the command line or environment set kept.
    LocalModel::Settings described() const;
    void setProblem(const QString& value);

    LocalModel& m_model;
    SettingsFile& m_file;
    SpeechModels* m_speech = nullptr;
    QNetworkAccessManager* m_network;
    QString m_address;
    QString m_name;
    QStringList m_servers;
    bool m_searching = false;
    QStringList m_models;
    bool m_checking = false;
    QString m_result;
    QString m_timing;
    QString m_problem;
    std::shared_ptr<Cancellation> m_finding;
    std::shared_ptr<Cancellation> m_fetching;
    std::shared_ptr<Cancellation> m_checkRun;
    // Requested when the settings go: every request still out ends then.
    std::shared_ptr<Cancellation> m_closing = std::make_shared<Cancellation>();
};

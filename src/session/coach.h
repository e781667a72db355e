#pragma once

#include "base/cancellation.h"
#include "base/deletelater.h"
#include "coaching/engine.h"
#include "coaching/guide.h"
#include "coaching/model.h"
#include "listening/capture.h"
#include "session/applist.h"
#include "session/picker.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Listener;

// The one observable coaching session: where the words came from, the words, the cards, which
// engine made them, the meeting-app picker and the session flags. Unlike the usual Qt setter,
// every assignment to an observable field notifies, also when the value is unchanged.
class Coach : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString brief READ brief WRITE setBrief NOTIFY briefChanged)
    Q_PROPERTY(QString words READ words NOTIFY wordsChanged)
    // All the words of this session, kept in memory only: `words` holds their newest part.
    Q_PROPERTY(QString transcript READ transcript NOTIFY wordsChanged)
    Q_PROPERTY(Cards cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(engine::State engine READ engine NOTIFY engineChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool serverMissing READ serverMissing NOTIFY errorChanged)
    // The picker's applications, as a list model for the view.
    Q_PROPERTY(AppList* apps READ appList NOTIFY appsChanged)
    Q_PROPERTY(qint32 selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool choosing READ choosing NOTIFY choosingChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool live READ live NOTIFY liveChanged)
    // Listening, but no stream of the chosen application feeds it (closed, quiet or restarting).
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
    Q_PROPERTY(bool consent READ consent WRITE setConsent NOTIFY consentChanged)
    Q_PROPERTY(qint64 sample READ sample WRITE setSample NOTIFY sampleChanged)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    // How loud the chosen application sounds while listening, 0 (silence) to 1, a few times a
    // second; 0 when not listening.
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    // What the last clear() took away can still be brought back.
    Q_PROPERTY(bool undoable READ undoable NOTIFY undoableChanged)
    // Why the model can or cannot be used, and the model's name when known.
    Q_PROPERTY(Model::Readiness readiness READ readiness NOTIFY readinessChanged)
    Q_PROPERTY(QString modelName READ modelName NOTIFY readinessChanged)
    // Why speech is heard with the live recognizer alone, for the footer; empty when not.
    Q_PROPERTY(QString speechNotice READ speechNotice NOTIFY speechNoticeChanged)
    // The speech model that hears the final texts, named for the user ("Whisper tiny").
    Q_PROPERTY(QString speechName READ speechName NOTIFY speechNameChanged)

public:
    // Makes a fresh Listener for each listening session.
    using ListenerFactory = std::function<std::unique_ptr<Listener>()>;

    Coach(Model& model, Capture& capture, ListenerFactory listeners, QObject* parent = nullptr);
    ~Coach() override;

    QString source() const { return m_source; }
    QString brief() const { return m_brief; }
    QString words() const { return m_words; }
    QString transcript() const;
    Cards cards() const { return m_cards; }
    engine::State engine() const { return m_engine; }
    QString error() const { return m_error; }
    // Whether the error is that the audio server could not be reached, which the window
    // follows with the command that starts it.
    bool serverMissing() const { return m_serverMissing; }
    AppList* appList() { return m_picker.apps(); }
    qint32 selected() const { return m_picker.list().selected(); }
    bool choosing() const { return m_choosing; }
    bool loading() const { return m_loading; }
    bool live() const { return m_live; }
    bool waiting() const { return m_waiting; }
    bool consent() const { return m_consent; }
    qint64 sample() const { return m_sample; }
    bool available() const;
    Model::Readiness readiness() const { return m_model.readiness(); }
    QString modelName() const { return m_model.name(); }
    QString speechNotice() const { return m_speechNotice; }
    void setSpeechNotice(const QString& value)
    {
        assign(m_speechNotice, value, &Coach::speechNoticeChanged);
    }
    QString speechName() const { return m_speechName; }
    void setSpeechName(const QString& value)
    {
        assign(m_speechName, value, &Coach::speechNameChanged);
    }

    // Plain working state; never notifies.
    // The audio server of the last successful discovery.
    std::optional<AudioServer> display() const { return m_picker.server(); }
    Listener* listener() const { return m_listener.get(); }
    QString history() const { return m_history; }
    QString partial() const { return m_partial; }
    // The latest coaching task's cancellation; none before the first coach() call.
    std::shared_ptr<Cancellation> pending() const { return m_pending; }
    // Coaching tasks that have not ended yet, cancelled ones included (at most one is current).
    int tasks() const { return m_tasks; }

    void setSource(const QString& value) { assign(m_source, value, &Coach::sourceChanged); }
    void setBrief(const QString& value) { assign(m_brief, value, &Coach::briefChanged); }
    // Notifies through the picker's list, which holds the selection.
    void setSelected(qint32 value) { m_picker.apps()->select(value); }
    void setConsent(bool value) { assign(m_consent, value, &Coach::consentChanged); }
    void setSample(qint64 value) { assign(m_sample, value, &Coach::sampleChanged); }

    // A sentence about the program itself for the error line, shown until a session step
    // replaces it.
    void tell(const QString& message) { setError(message); }
    // What the error line says once listening has lost this much of the application's audio.
    static QString lostMessage(std::chrono::microseconds lost);

    // Recognised speech from the listener.
    void receive(const QString& text, bool isFinal);
    // Shows the text at once and coaches it after `delay`, replacing coaching under way.
    Q_INVOKABLE void coach(const QString& text, qint64 delayNanoseconds = 0);
    void coach(const QString& text, std::chrono::nanoseconds delay);

    // Discovers meeting applications and opens the picker. While it is open, the list follows
    // the applications that start and stop playing (see Picker).
    QCoro::Task<> choose();
    // Starts listening to the selected application.
    QCoro::Task<> begin();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void reset();
    // Resets the session and empties the notes, keeping in memory what it took away until
    // undoClear() brings it back or something else replaces it.
    Q_INVOKABLE void clear();
    // Brings back exactly what clear() took; false when there is nothing to bring back.
    Q_INVOKABLE bool undoClear();
    // Lets what clear() took go for good.
    Q_INVOKABLE void forgetCleared();
    bool undoable() const { return m_cleared.has_value(); }
    double level() const { return m_level; }
    // Has the model read the instructions and the current notes before the first question, so
    // that its answer comes sooner: at the start of listening and whenever the model becomes
    // ready. Shows nothing, whatever comes of it; stop() cancels it.
    void warm();

signals:
    void sourceChanged();
    void briefChanged();
    void wordsChanged();
    void cardsChanged();
    void engineChanged();
    void errorChanged();
    void appsChanged();
    void selectedChanged();
    void choosingChanged();
    void loadingChanged();
    void liveChanged();
    void waitingChanged();
    void consentChanged();
    void sampleChanged();
    void availableChanged();
    void undoableChanged();
    void levelChanged();
    void readinessChanged();
    void speechNoticeChanged();
    void speechNameChanged();

private:
    QCoro::Task<> run(QString text, std::chrono::nanoseconds delay,
                      std::shared_ptr<Cancellation> cancellation);

    // Assigns and notifies, also when the value is unchanged.
    template <typename T> void assign(T& field, const T& value, void (Coach::*changed)())
    {
        field = value;
        emit(this->*changed)();
    }
    void setWords(const QString& value) { assign(m_words, value, &Coach::wordsChanged); }
    void setCards(const Cards& value) { assign(m_cards, value, &Coach::cardsChanged); }
    void setEngine(engine::State value) { assign(m_engine, value, &Coach::engineChanged); }
    void setError(const QString& value, bool serverMissing = false)
    {
        m_serverMissing = serverMissing;
        assign(m_error, value, &Coach::errorChanged);
    }
    void setChoosing(bool value) { assign(m_choosing, value, &Coach::choosingChanged); }
    void setLoading(bool value) { assign(m_loading, value, &Coach::loadingChanged); }
    void setLive(bool value) { assign(m_live, value, &Coach::liveChanged); }
    void setWaiting(bool value) { assign(m_waiting, value, &Coach::waitingChanged); }
    void setLevel(double value) { assign(m_level, value, &Coach::levelChanged); }

    Model& m_model;
    ListenerFactory m_listeners;

    QString m_source;
    QString m_brief;
    QString m_words;
    Cards m_cards;
    engine::State m_engine = engine::State::Idle;
    QString m_error;
    bool m_serverMissing = false;
    // The applications, the selection and the audio server they were listed on.
    Picker m_picker;
    bool m_choosing = false;
    bool m_loading = false;
    bool m_live = false;
    bool m_waiting = false;
    bool m_consent = false;
    qint64 m_sample = 0;
    double m_level = 0;
    QString m_speechNotice;
    QString m_speechName;

    // Let go with deleteLater(): stop() may run inside one of the listener's own signals.
    Later<Listener> m_listener;
    QString m_history;
    QString m_partial;
    // Every final utterance of the session, for the whole transcript.
    QString m_spoken;
    std::shared_ptr<Cancellation> m_pending;
    std::shared_ptr<Cancellation> m_warming;
    int m_tasks = 0;

    // What clear() took away.
    struct Cleared {
        QString source;
        QString brief;
        QString words;
        Cards cards;
        engine::State engine;
        QString error;
        QString history;
        QString partial;
        QString spoken;
    };
    std::optional<Cleared> m_cleared;
};

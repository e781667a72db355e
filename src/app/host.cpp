#include "app/host.h"

#include "app/frame.h"
#include "app/instance.h"
#include "app/platform.h"
#include "base/text.h"
#include "coaching/localmodel.h"
#include "desk/desk.h"
#include "desk/palette.h"
#include "desk/practice.h"
#include "options.h"
#include "session/coach.h"
#include "session/modelsettings.h"
#include "session/program.h"
#include "session/speechmodels.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>

Host::Host(Coach& coach, ModelSettings* settings, QObject* parent)
    : QObject(parent), m_coach(coach), m_modelSettings(settings)
{
}

Host::~Host() = default;

bool Host::launch(bool smoke, const QString& notice)
{
    build();
    if (!m_window)
        return false;
    present();
    if (!notice.isEmpty())
        m_coach.tell(notice);
    if (smoke)
        this->smoke();
    return true;
}

void Host::present(const QString& startupId)
{
    if (!m_window)
        return;
    const bool shown = m_window->isVisible();
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    platform::present(*m_window);
    // Qt asks for the focus with the time of its own last event, which is older than whatever
    // the user did since; the later launch's time is the user's request.
    if (shown)
        platform::activate(*m_window, startupId);
}

void Host::build()
{
    m_window = desk::create(m_engine, m_coach, m_modelSettings);
    if (!m_window)
        return;
    QQuickWindow& window = *m_window;

    window.setColor(palette::ink());
    window.setFlag(Qt::WindowStaysOnTopHint, true);
    // Both make the native window, so they come after the flags: a flag set on a window that
    // exists already makes Qt write the window manager's states afresh, without ours.
    platform::joinAllDesktops(window);
    platform::darkenFrame(window);

    // The Desk has sized the window, its menu bar included.
    m_minimum = window.minimumSize();

    if (QScreen* screen = window.screen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.setPosition(frame.topLeft());
    }
    // A frame saved by an earlier run takes the place of the centred one.
    restore();
    fit(true);
    m_saving.setSingleShot(true);
    m_saving.setInterval(300);
    connect(&m_saving, &QTimer::timeout, this, &Host::saveNow);
    connect(&window, &QWindow::xChanged, this, &Host::save);
    connect(&window, &QWindow::yChanged, this, &Host::save);
    connect(&window, &QWindow::widthChanged, this, &Host::save);
    connect(&window, &QWindow::heightChanged, this, &Host::save);
    // A size the screen cannot hold is cut back; the user may still move the window partly out.
    connect(&window, &QWindow::widthChanged, this, [this] { fit(false); });
    connect(&window, &QWindow::heightChanged, this, [this] { fit(false); });
    connect(&window, &QWindow::screenChanged, this, &Host::follow);
    follow(window.screen());

    window.installEventFilter(this);
    // Quitting, by any road, ends the session first, and keeps a frame not yet saved.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_saving.isActive())
            saveNow();
        m_coach.stop();
    });
}

bool Host::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the window ends the program. The quit waits for the close to finish, so that
    // quitting does not close the window a second time.
    if (watched == m_window.get() && event->type() == QEvent::Expose && !m_framed &&
        m_window->isExposed()) {
        // Only now does the window know the frame its window manager put around it.
        m_framed = true;
        fit(true);
    }
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        if (m_saving.isActive())
            saveNow();
        m_coach.stop();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void Host::restore()
{
    const std::optional<QRect> saved = frame::usable(m_settings.value(QLatin1String(frameKey)));
    QScreen* home = m_window->screen();
    if (!saved || !home)
        return;
    QRect restored(saved->topLeft(), saved->size().expandedTo(m_window->minimumSize()));
    // A frame on a screen that is gone comes back in the middle of this one; fit() does the rest.
    const auto screens = home->virtualSiblings();
    const bool seen = std::any_of(screens.begin(), screens.end(), [&restored](QScreen* screen) {
        return screen->availableGeometry().intersects(restored);
    });
    if (!seen)
        restored.moveCenter(home->availableGeometry().center());
    m_window->setGeometry(restored);
}

void Host::fit(bool move)
{
    QQuickWindow& window = *m_window;
    if (window.windowStates() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QScreen* home = window.screen();
    if (!home)
        return;
    const QRect now = window.geometry();
    const QScreen* screen = frame::screenOf(now, home->virtualSiblings(), home);
    // The title bar and borders, once the window manager has put them on, must fit as well.
    const QRect area = screen->availableGeometry().marginsRemoved(window.frameMargins());
    if (area.isEmpty())
        return;
    // On a screen smaller than the usual minimum the window may be smaller too: its main
    // column scrolls, and the controls below it keep their place.
    window.setMinimumSize(m_minimum.boundedTo(area.size()));
    const QRect fitted =
        move ? frame::fitted(now, area) : QRect(now.topLeft(), now.size().boundedTo(area.size()));
    if (fitted != now)
        window.setGeometry(fitted);
}

void Host::follow(QScreen* screen)
{
    disconnect(m_screenWatch);
    if (screen)
        m_screenWatch =
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { fit(true); });
    fit(true);
}

void Host::save()
{
    m_saving.start();
}

void Host::saveNow()
{
    m_saving.stop();
    if (!m_window || m_window->windowState() & (Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    // The file names the problem on standard error itself, once; the window tells it with the
    // other settings problems.
    if (!m_settings.setValue(QLatin1String(frameKey), m_window->geometry()) && m_modelSettings &&
        m_modelSettings->problem() != m_settings.problem())
        m_modelSettings->tell(m_settings.problem());
}

void Host::smoke()
{
    Practice::run(m_coach, 0);
    QTimer::singleShot(6000, this, [this] {
        // One arg() call, so that a label holding "%1" stays as it is.
        const QString line =
            QStringLiteral("UI %1 %2 %3\n")
                .arg(m_window->isVisible() ? QStringLiteral("true") : QStringLiteral("false"),
                     QString::number(m_coach.cards().count()), engine::label(m_coach.engine()));
        std::fputs(line.toUtf8().constData(), stdout);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

int runDesktop(int& argc, char** argv)
{
    const auto application = platform::application(argc, argv);

    // Qt has taken its own options (-platform, -display and the like) out of the arguments.
    const Options given =
        options(QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment());
    if (!given.warning.isEmpty()) {
        std::fputs(text::terminal(given.warning).constData(), stderr);
        std::fflush(stderr);
    }

    // A smoke run is a check that may run beside the user's own Murmurline, so it claims nothing.
    const bool smoke = given.mode == Options::Mode::smoke;
    Instance instance;
    // A name owner that does not answer may be hung for good: rather than no window at all,
    // this launch runs on its own and says why.
    QString notice;
    switch (smoke ? Instance::Claim::first : instance.claim()) {
    case Instance::Claim::first:
        break;
    case Instance::Claim::forwarded:
        return 0;
    case Instance::Claim::unanswered:
        notice = Instance::notice();
        break;
    }

    SettingsFile file;
    Program program(LocalModel::chosen(given.model, LocalModel::load(file)));
    ModelSettings settings(program.model, file);
    SpeechModels::Settings speaking;
    speaking.given = given.speech;
    SpeechModels speech(speaking, file);
    settings.setSpeech(&speech);
    // The final texts are heard with the model in use, from the next utterance after a new
    // choice; without one PocketSphinx hears them alone, and the footer says so.
    const auto hearWith = [&program, &speech](const QString& folder) {
        program.finals.choose(folder, QStringLiteral("%1 not found").arg(speech.current()),
                              SpeechModels::label(speech.current()));
    };
    hearWith(speech.folder());
    QObject::connect(&speech, &SpeechModels::chosen, &program.finals, hearWith);
    // A file that could not be read is told with the other settings problems.
    if (!file.problem().isEmpty())
        settings.tell(file.problem());
    Host host(program.coach, &settings);
    QObject::connect(&instance, &Instance::activated, &host, &Host::present);
    if (!host.launch(smoke, notice))
        return 1;
    return application->exec();
}

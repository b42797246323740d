// The status labels and their lights, the label clicks, the busy marker's double-click and the
// recovery-time read and refresh.

#include <memory>

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "controller/StatusLights.h"
#include "platform/EventPump.h"
#include "standby_engine/EngineValues.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"

namespace StatusLights {

Colours compute(const Texts& t, bool recoverTicked, unsigned previousMla) {
    Colours c{};
    // The copy light: green when the newest copied archive is the primary's last, yellow when
    // one behind, red otherwise (also when either text is no number).
    if (t.lca == t.pla) {
        c.lca = kGreen;
    } else {
        const auto lca = textnumber::numberOf(t.lca);
        const auto pla = textnumber::numberOf(t.pla);
        c.lca = lca && pla && *pla - *lca == 1 ? kYellow : kRed;
    }
    // The apply light: green when level; while behind, yellow and red by turns.
    if (t.mla == t.pla)
        c.mla = kGreen;
    else
        c.mla = previousMla == kYellow ? kRed : kYellow;
    if (t.mom == openmode::kReadOnly) c.mla = kYellow;
    if (!recoverTicked) c.mla = kYellow;
    const bool primaryOpen = t.pom == openmode::kReadWrite;
    c.pla = primaryOpen ? kGreen : kRed;
    c.pom = primaryOpen ? kGreen : kRed;
    c.mom = kRed;
    if (t.mom == openmode::kMounted) c.mom = kGreen;
    if (t.mom == openmode::kReadOnly) c.mom = kYellow;
    if (t.mla == QLatin1String("0")) c.mla = kYellow;
    if (t.lca == QLatin1String("0")) c.lca = kYellow;
    if (t.pla == QLatin1String("0")) c.pla = kYellow;
    return c;
}

}  // namespace StatusLights

namespace {

const QString kTimeQuery = QStringLiteral(
    "select to_char(CHECKPOINT_TIME, 'DD.MM.YYYY hh24:mi:ss') as COL1, 'DUMMY' as COL2 "
    "from v$datafile where ROWNUM = 1;");
constexpr unsigned kRefreshTextColour = 0x404040;
constexpr int kRefreshIntervalMs = 10000;

}  // namespace

// Writing a status label's caption shows its light and recolours all five; colour and
// visibility writes do not count.
void MainController::wireLights() {
    frm_MAIN_State& s = state_;
    const std::pair<UiLabel*, UiShape*> pairs[] = {{&s.lbl_mirror_last_arc, &s.shp_mla},
                                                   {&s.lbl_primary_last_arc, &s.shp_pla},
                                                   {&s.lbl_last_copied_log, &s.shp_lca},
                                                   {&s.lbl_mirror_open_mode, &s.shp_mom},
                                                   {&s.lbl_primary_open_mode, &s.shp_pom}};
    for (const auto& [label, light] : pairs) {
        UiShape* shown = light;
        connect(label, &UiLabel::captionWritten, this, [this, shown] { showLight(*shown); });
    }
    connect(&s.lbl_last_copied_log, &UiLabel::clicked, this,
            [] { engineActions().mirror_last_copied_log(); });
    connect(&s.lbl_mirror_last_arc, &UiLabel::clicked, this,
            [] { engineActions().mirror_last_arc(QStringLiteral("NO")); });
    connect(&s.lbl_mirror_open_mode, &UiLabel::clicked, this,
            [] { engineActions().mirror_last_arc(QStringLiteral("NO")); });
    connect(&s.lbl_primary_last_arc, &UiLabel::clicked, this,
            [] { engineActions().primary_last_arc(); });
    connect(&s.lbl_primary_open_mode, &UiLabel::clicked, this,
            [] { engineActions().primary_open_mode(); });
    connect(&s.lbl_TIME, &UiLabel::clicked, this, &MainController::lbl_TIME_Click);
    connect(&s.lbl_PROCESS, &UiLabel::doubleClicked, this, &MainController::lbl_PROCESS_DblClick);
}

void MainController::showLight(UiShape& light) {
    if (!light.visible()) light.setVisible(true);
    chg_signal();
}

void MainController::chg_signal() {
    // Errors here are ignored silently: the lights only show what the labels say.
    try {
        frm_MAIN_State& s = state_;
        const StatusLights::Colours colours = StatusLights::compute(
            {s.lbl_mirror_last_arc.caption(), s.lbl_primary_last_arc.caption(),
             s.lbl_last_copied_log.caption(), s.lbl_mirror_open_mode.caption(),
             s.lbl_primary_open_mode.caption()},
            s.chk_recover.value() == 1, s.shp_mla.fillColor());
        s.shp_lca.setFillColor(colours.lca);
        s.shp_mla.setFillColor(colours.mla);
        s.shp_pla.setFillColor(colours.pla);
        s.shp_pom.setFillColor(colours.pom);
        s.shp_mom.setFillColor(colours.mom);
    } catch (...) {
    }
}

void MainController::lbl_PROCESS_DblClick() { modTOOLS::uncheck_active(QString()); }

// Reads the mirror's checkpoint time into lbl_TIME; the label stays empty without an answer.
void MainController::readRecoveryTime(const QString& procedure) {
    std::shared_ptr<ResultTable> rows;
    trapStep(procedure, [&] {
        rows = engine::runAsSys(DB_FUNC::DoSelect2, kTimeQuery, QStringLiteral("LOCAL"),
                                QStringLiteral("recover_time"));
    });
    if (!rows) return;
    trapStep(procedure, [&] {
        rows->moveFirst();
        state_.lbl_TIME.setCaption(rows->field(QStringLiteral("COL1")));
        mainWindows().repaint();
        platform::pumpEvents();
    });
}

void MainController::lbl_TIME_Click() {
    // A click while a read is under way (its wait lets clicks through) is not a second read.
    if (readingTime_) return;
    readingTime_ = true;
    const QString name = QStringLiteral("frm_MAIN.lbl_TIME_Click()");
    trapStep(name, [&] {
        state_.lbl_TIME.setCaption(QString());
        mainWindows().repaint();
        platform::pumpEvents();
    });
    readRecoveryTime(name);
    readingTime_ = false;
}

void MainController::T_RECOVER_Timer() {
    const QString name = QStringLiteral("frm_MAIN.T_RECOVER_Timer()");
    if (!state_.lbl_PROCESS.caption().contains(QLatin1String("recover"))) return;
    trapStep(name, [&] {
        state_.lbl_TIME.setForeColor(QColor(kRefreshTextColour & 0xFF,
                                            (kRefreshTextColour >> 8) & 0xFF,
                                            (kRefreshTextColour >> 16) & 0xFF));
        state_.lbl_TIME.setCaption(QString());
        mainWindows().repaint();
        platform::pumpEvents();
    });
    readRecoveryTime(name);
    state_.T_RECOVER.setInterval(kRefreshIntervalMs);
}

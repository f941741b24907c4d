// The review window: a team's logs on one time line (from the fleet table's devices in
// the archive or the site archive, or from .log files), zoomed and panned, a cursor that names each lane's
// last event, the answers to each team message and the alarms; Save Report... writes the
// report `myrk5 incident` writes. The review is built and drawn by incident/.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "incident/review.h"
#include "site/sitesettings.h"
#include "ui/prompts.h"

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QSplitter;
class QTableView;
class QThread;

namespace myrk5 {

class AlarmsModel;
class AnswersModel;
class LanesModel;
class TimelineView;

class ReviewForm : public QDialog {
    Q_OBJECT
public:
    explicit ReviewForm(QWidget* parent = nullptr);
    ~ReviewForm() override;

    void setPrompts(std::shared_ptr<Prompts> prompts) { prompts_ = std::move(prompts); }
    // The review of these devices (keys as the archive keeps them) from the archive,
    // in place of what was reviewed; the span is proposed again.
    void reviewArchive(const QString& archiveDir, const QStringList& deviceKeys);
    // The same from the site archive: these devices (the server's fleet keys) of every station,
    // their logs fetched into the cache folder and checked against their downloads' hashes.
    void reviewSite(const SiteSettings& site, const QStringList& fleetKeys);
    // Adds plain .log files (no clock offset known) to the review.
    void addLogFiles(const QStringList& files);
    // The span in the edits, on the review's axis; rebuilt when the user changes it.
    void setSpan(std::int64_t from, std::int64_t to);
    std::int64_t spanFrom() const;
    std::int64_t spanTo() const;

    // Built off the UI thread; reviewShown() follows.
    bool isBuilding() const { return builder_ != nullptr; }
    const Review& review() const { return *review_; }
    TimelineView* timeline() const { return timeline_; }
    // The report as Save Report... writes it; csv may be empty. Empty on success, else why not.
    QString saveReport(const QString& pdf, const QString& csv) const;

signals:
    void reviewShown();
    // Double click on an event: that entry in its log's grid (the order number's row).
    void openEntry(const QString& file, int order);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildLayout();
    void rebuild();
    void showReview(std::unique_ptr<Review> review, const QString& error);
    void btnAddLogsClick();
    void btnSaveReportClick();
    void spanEdited();
    void showCursor(std::int64_t t);
    void updateButtons();
    QString origin() const;
    QString reportFolder() const;

    std::shared_ptr<Prompts> prompts_;
    std::unique_ptr<Review> review_;
    QString archiveDir_;
    std::optional<SiteSettings> site_; // instead of archiveDir_
    QStringList deviceKeys_;
    QStringList files_;
    bool spanChosen_ = false; // else the span the logs cover is proposed
    QThread* builder_ = nullptr;
    bool rebuildPending_ = false;
    QString lastReportFolder_;

    LanesModel* lanesModel_;
    AnswersModel* answersModel_;
    AlarmsModel* alarmsModel_;

    QPushButton* addLogsButton_; // btnAddLogs
    QDateTimeEdit* fromEdit_; // dtFrom
    QDateTimeEdit* toEdit_; // dtTo
    QLabel* statusLabel_; // lblReviewStatus
    QSplitter* vertical_; // the time line over the tables
    QPushButton* zoomOutButton_; // btnZoomOut
    QPushButton* zoomInButton_; // btnZoomIn
    QPushButton* wholeButton_; // btnWholeSpan
    QLabel* rangeLabel_; // lblVisibleRange
    TimelineView* timeline_; // pbTimeline
    QLabel* cursorLabel_; // lblCursor
    QTableView* lanesView_; // tblLanes
    QTableView* answersView_; // tblAnswers
    QTableView* alarmsView_; // tblAlarms
    QCheckBox* csvBox_; // cbReportCsv
    QPushButton* saveButton_; // btnSaveReport
    QPushButton* closeButton_; // btnCloseReview
};

} // namespace myrk5

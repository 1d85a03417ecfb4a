/*
 * Registers the administration, company, backup, restore and About dialogs as modal windows under
 * their class names. Each factory builds its dialog on the session's database. The factories call
 * TDBM::dm() when a window opens, not at registration, so they use whatever session is current at
 * that moment. All of them ignore the QVariant argument.
 */
#include "AppWindows.h"

#include "TAboutForm.h"
#include "TAltPassword.h"
#include "TBackupDialog.h"
#include "TCompany.h"
#include "TRight.h"
#include "TUserInfo.h"
#include "session/TDBM.h"
#include "widgets/WindowRegistry.h"

void registerAppWindows()
{
    using WindowRegistry::Kind;
    WindowRegistry::add(QStringLiteral("TUserInfo"), Kind::Modal, [](QWidget* parent, const QVariant&) -> QWidget* {
        return new TUserInfo(TDBM::dm().db(), parent);
    });
    WindowRegistry::add(QStringLiteral("TRight"), Kind::Modal, [](QWidget* parent, const QVariant&) -> QWidget* {
        return new TRight(TDBM::dm().db(), parent);
    });
    WindowRegistry::add(QStringLiteral("TAltPassword"), Kind::Modal, [](QWidget* parent, const QVariant&) -> QWidget* {
        TDBM& dm = TDBM::dm();
        // The user's id and name are read when the dialog opens, so it changes the password of
        // whoever is logged in at that time.
        return new TAltPassword(dm.db(), dm.UserID, dm.UserName, parent);
    });
    WindowRegistry::add(QStringLiteral("TCompany"), Kind::Modal, [](QWidget* parent, const QVariant&) -> QWidget* {
        return new TCompany(TDBM::dm().db(), parent);
    });
    WindowRegistry::add(QStringLiteral("TBackupDialog"), Kind::Modal, [](QWidget* parent, const QVariant&) -> QWidget* {
        return new TBackupDialog(TDBM::dm().db(), TBackupDialog::Mode::Backup, parent);
    });
    // Backup and restore share one dialog class; only the Mode differs.
    WindowRegistry::add(QStringLiteral("TRestoreDialog"), Kind::Modal, [](QWidget* parent, const QVariant&) -> QWidget* {
        return new TBackupDialog(TDBM::dm().db(), TBackupDialog::Mode::Restore, parent);
    });
    WindowRegistry::add(QStringLiteral("TAboutForm"), Kind::Modal,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new TAboutForm(parent); });
}

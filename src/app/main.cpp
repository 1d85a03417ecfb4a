#include "app/Startup.h"
#include "widgets/WindowRegistry.h"

#include <QApplication>

// Each feature registers its windows here; the main window opens them by class name.
#if __has_include("data/ui/DataWindows.h")
#include "data/ui/DataWindows.h"
#define KARVEL_HAS_DATA_UI 1
#endif
#if __has_include("waybills/WaybillWindows.h")
#include "waybills/WaybillWindows.h"
#define KARVEL_HAS_WAYBILLS_UI 1
#endif
#if __has_include("reports/ReportWindows.h")
#include "reports/ReportWindows.h"
#define KARVEL_HAS_REPORTS_UI 1
#endif

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
#ifdef KARVEL_HAS_DATA_UI
    registerDataWindows();
#endif
#ifdef KARVEL_HAS_WAYBILLS_UI
    registerWaybillWindows();
#endif
#ifdef KARVEL_HAS_REPORTS_UI
    registerReportWindows();
#endif
    return runClient();
}

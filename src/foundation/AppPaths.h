#pragma once

#include "core/Failure.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace sonark::AppPaths {

// What kind of process runs. Declared by each program's main (the test main,
// sonark-tool, the application); never guessed from the environment.
enum class Mode { app, tests, tool };
QString toText(Mode mode);
std::optional<Mode> modeFromText(const QString& text);

// The facts of the running process from which the data folder is chosen.
struct Context {
    QHash<QString, QString> environment;
    QStringList arguments;               // the first is the program's own path
    std::optional<QString> bundleID;
    Mode mode = Mode::tool;
    QString processName;
    qint32 pid = 0;
    QString applicationSupport;          // $XDG_DATA_HOME, or ~/.local/share
    QString realHome;                    // home from the user database
    QString temporary;                   // the process's temporary folder
    std::optional<QString> bundleURL;    // the folder the program runs from

    static Context current();
};

struct Resolution {
    enum class Origin { environment, argument, release, bundleID, tempBuild, tests, tool };

    QString url;
    Origin origin = Origin::tool;
    std::optional<QString> refused;
    bool isRealStore = false;

    bool operator==(const Resolution&) const = default;
};
QString toText(Resolution::Origin origin);
std::optional<Resolution::Origin> originFromText(const QString& text);

// Raised by the opening of the index when a build that is not the release asks
// to open the label's real store.
class Refused : public Failure {
public:
    Refused(QString url, Mode mode);
    const QString& url() const { return url_; }
    Mode mode() const { return mode_; }

private:
    QString url_;
    Mode mode_;
};

struct Override {
    QString folder;
    Resolution::Origin origin;
};

// Fixed values.
inline constexpr const char* releaseBundleID = "com.morvarecords.Sonark.mac";
inline constexpr const char* realStoreName = "Sonark for Mac";
inline constexpr const char* sharedTemporary = "/tmp";

// Declares the process kind and identity; call once at the top of main().
// Without a declaration the process counts as a tool.
void declareProcess(Mode mode, std::optional<QString> bundleID = std::nullopt,
                    std::optional<QString> bundleURL = std::nullopt);

std::optional<Override> override(const Context& context);
bool isRelease(const Context& context);
std::optional<QString> tempBuildFolder(const std::optional<QString>& bundleURL, const Context& context);
QStringList realStores(const Context& context);
bool overlapsRealStore(const QString& url, const Context& context);
// Comparison key of a location: standardized, trailing slashes dropped, symbolic
// links of the existing part resolved. Case-sensitive, as Linux file systems are.
QString canonicalPath(const QString& url);
QString safeName(const QString& text);
Resolution resolve(const Context& context);

// The process-wide resolution, made once on first use.
const Resolution& resolved();
// The context the process-wide resolution was made from.
const Context& currentContext();

}  // namespace sonark::AppPaths

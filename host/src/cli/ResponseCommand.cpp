// `response`: measures the magnitude response and writes it as CSV and/or PNG.

#include "Commands.h"

#include "korvane/host/measurement/ResponseMeasurement.h"
#include "korvane/host/measurement/ResponsePlot.h"
#include "korvane/host/window/EditorHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvane::host::cli
{
namespace
{

// The max and min searches return iterators that are dereferenced below, so points must hold at
// least one entry. measureResponse guarantees that: its frequency list has at least the two end
// points.
std::string summaryOf (const std::vector<ResponsePoint>& points)
{
    const auto byLevel = [] (const auto& x, const auto& y) { return x.magnitudeDb < y.magnitudeDb; };
    const auto loudest = std::max_element (points.begin(), points.end(), byLevel);
    const auto quietest = std::min_element (points.begin(), points.end(), byLevel);
    char summary[160];
    std::snprintf (summary, sizeof (summary), "%zu points, 10 Hz to 24 kHz; highest %+.2f dB at %.0f Hz, lowest %+.2f dB at %.0f Hz\n",
                   points.size(), loudest->magnitudeDb, loudest->frequency, quietest->magnitudeDb, quietest->frequency);
    return summary;
}

Outcome writeCsv (const std::vector<ResponsePoint>& points, const Arguments& a, std::ostream& out)
{
    const auto file = fileFromArgument (a.get ("--csv"));

    // The last argument keeps the line feeds as they are; JUCE's default would turn them into
    // carriage return and line feed.
    if (! file.replaceWithText (formatResponseCsv (points), false, false, "\n"))
        return Failure { "cannot write " + file.getFullPathName().toStdString() };

    out << "csv: " << file.getFullPathName() << "\n";
    return std::nullopt;
}

/** The plot, titled with the plug-in's name, the sweep's level and the changed settings. */
Outcome writePlot (const std::vector<ResponsePoint>& points, PluginSession& session, double sweepAmplitude,
                   const Arguments& a, std::ostream& out)
{
    auto title = describeChangedParameters (session.parameters());
    char level[256];
    // Converts the linear amplitude to dB relative to full scale: 1.0 gives 0.0 and 0.5 gives
    // -6.0. The logarithm needs the amplitude above 0, which runResponse has checked.
    std::snprintf (level, sizeof (level), "%s, measured with a sweep at %.1f dBFS, 48 kHz",
                   session.plugin().getName().toRawUTF8(), 20.0 * std::log10 (sweepAmplitude));
    title.insert (0, level);

    const auto file = fileFromArgument (a.get ("--png"));

    if (auto f = toFailure (writePng (renderResponsePlot (points, title, plotGeometryFor (points)), file)))
        return f;

    out << "png: " << file.getFullPathName() << "\n";
    return std::nullopt;
}

// Checks the options before it loads the plug-in, since loading and measuring are the slow part.
// The summary goes out before the files are written, so it is still printed when a write fails,
// and a CSV that fails ends the run before the PNG.
Outcome runResponse (const Arguments& a, std::ostream& out)
{
    if (! a.has ("--png") && ! a.has ("--csv"))
        return usageError ("response needs --png FILE.png and/or --csv FILE.csv");

    ResponseSettings measurement;

    if (auto f = numberOption (a, "--amplitude", measurement.sweepAmplitude))
        return f;

    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (! (measurement.sweepAmplitude > 0.0 && measurement.sweepAmplitude <= 1.0))
        return usageError ("option --amplitude must be above 0 and at most 1, not " + a.get ("--amplitude"));

    ProcessSettings settings;
    // measureResponse refuses a session at another rate, so the rate is fixed here and is not an
    // option.
    settings.sampleRate = responseSampleRate;
    std::unique_ptr<PluginSession> session;

    if (auto f = openSession (a, settings, session))
        return f;

    const auto points = measureResponse (*session, measurement);

    if (! points)
        return Failure { points.error() };

    out << summaryOf (*points) << latencyReport (*session, settings.sampleRate);

    if (a.has ("--csv"))
        if (auto f = writeCsv (*points, a, out))
            return f;

    if (a.has ("--png"))
        if (auto f = writePlot (*points, *session, measurement.sweepAmplitude, a, out))
            return f;

    return std::nullopt;
}

} // namespace

Command responseCommand()
{
    // The settings options are not read in this command; openSession receives the whole argument
    // list.
    return { "response", { "--png", "--csv", "--amplitude", "--set", "--load-state", "--oversampling" }, runResponse };
}

} // namespace korvane::host::cli

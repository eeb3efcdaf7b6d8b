#include "tools/render/BatchPlan.h"

#include "tools/render/AudioFiles.h"
#include "tools/render/FileIdentity.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>

namespace karvelon::render
{
namespace
{
bool isHiddenBelow (const juce::File& file, const juce::File& folder)
{
    for (auto f = file; f != folder && f.getFullPathName().length() > folder.getFullPathName().length(); f = f.getParentDirectory())
        if (f.getFileName().startsWithChar ('.'))
            return true;
    return false;
}

// A file named on the command line, or found in a folder, with where its output goes.
struct Source
{
    juce::File file;
    juce::String relativePath;
};
} // namespace

std::optional<juce::String> planBatch (const BatchRequest& request, BatchPlan& plan)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto readable = formats.getWildcardForAllFormats();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    std::vector<Source> sources;
    for (const auto& name : request.inputs)
    {
        const auto item = cwd.getChildFile (name);
        if (item.isDirectory())
        {
            // Symbolic links to folders are not followed: a link back up the tree would never end.
            std::vector<Source> found;
            for (const auto& entry : juce::RangedDirectoryIterator (item, true, readable, juce::File::findFiles,
                                                                     juce::File::FollowSymlinks::no))
                // An output folder inside an input folder holds earlier renders, not inputs. (One that
                // is the input folder is refused below, file by file.)
                if (! isHiddenBelow (entry.getFile(), item)
                    && ! (request.outDir.isAChildOf (item) && entry.getFile().isAChildOf (request.outDir)))
                    found.push_back ({ entry.getFile(), entry.getFile().getRelativePathFrom (item) });
            std::sort (found.begin(), found.end(), [] (const Source& a, const Source& b) { return a.relativePath < b.relativePath; });
            sources.insert (sources.end(), found.begin(), found.end());
        }
        else
            sources.push_back ({ item, item.getFileName() });
    }

    std::map<juce::String, juce::String> inputFor; // output path -> the input written there
    std::map<std::pair<unsigned long long, unsigned long long>, juce::File> inputIdentities;
    for (const auto& source : sources)
        if (auto identity = fileIdentity (source.file))
            inputIdentities.emplace (*identity, source.file);
    for (const auto& source : sources)
    {
        RenderJob job;
        job.input = source.file;
        job.ditherSeed = ditherSeedFor (source.relativePath);
        if (! source.file.existsAsFile())
            job.problem = "input file not found: " + source.file.getFullPathName();

        const auto ownType = fileTypeForExtension (source.file.getFileExtension());
        const auto type = request.format.value_or (ownType.value_or (FileType::wav));
        if (auto error = chooseOutputFormat (type, request.bits, job.format))
            return *error + " (for " + source.relativePath + ")";

        // The input's own extension is kept when its type is kept (".aif" stays ".aif").
        const auto extension = ownType == type ? source.file.getFileExtension() : extensionFor (type);
        job.output = request.outDir.getChildFile (source.relativePath).withFileExtension (extension);

        const auto outputPath = job.output.getFullPathName();
        if (auto earlier = inputFor.find (outputPath); earlier != inputFor.end())
            return "two inputs would be written to " + outputPath + ": " + earlier->second + " and "
                   + source.file.getFullPathName();
        inputFor[outputPath] = source.file.getFullPathName();

        if (auto identity = fileIdentity (job.output))
            if (auto input = inputIdentities.find (*identity); input != inputIdentities.end())
                return "the output " + outputPath + " is the input file " + input->second.getFullPathName()
                       + ": rendering would overwrite it; choose another --out-dir";

        if (job.output.exists() && ! request.overwrite && job.problem.isEmpty())
        {
            plan.skipped.add (outputPath);
            continue;
        }
        plan.jobs.push_back (job);
    }
    return std::nullopt;
}

} // namespace karvelon::render

#include "tools/render/BatchPlan.h"

#include "tools/render/AudioFiles.h"
#include "tools/render/FileIdentity.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

namespace karvelon::render
{
namespace
{
using Identity = std::pair<unsigned long long, unsigned long long>;

// A file named on the command line, or found in a folder, with where its output goes.
struct Source
{
    juce::File file;
    juce::String relativePath;
};

// The file a name leads to with every link resolved, for telling whether it lies in a folder.
juce::File resolved (const juce::File& file)
{
    char path[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), path) != nullptr)
        return juce::File (juce::String::fromUTF8 (path));
    return file;
}

class FolderSearch
{
public:
    FolderSearch (const juce::File& outputFolder, BatchPlan& batchPlan) : outDir (outputFolder), plan (batchPlan)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
            for (const auto& extension : formats.getKnownFormat (i)->getFileExtensions())
                extensions.addIfNotAlreadyThere (extension.toLowerCase());
        outDirIdentity = fileIdentity (outDir);
    }

    // Field recorders and Windows write "TAKE1.WAV": the extension counts in any case.
    bool isAudio (const juce::File& file) const { return extensions.contains (file.getFileExtension().toLowerCase()); }

    std::vector<Source> search (const juce::File& root)
    {
        std::vector<Source> found;
        walk (root, root, found);
        std::sort (found.begin(), found.end(), [] (const Source& a, const Source& b) { return a.relativePath < b.relativePath; });
        return found;
    }

private:
    // The output folder is recognised by what it is, not how it is spelled: a link to it, or a
    // path through a link, still holds earlier renders and not new inputs. (An output folder that
    // is the input folder itself is refused later, file by file.)
    bool isOutputFolder (const juce::File& folder, const juce::File& root) const
    {
        if (outDirIdentity)
            return folder != root && fileIdentity (folder) == outDirIdentity;
        return folder == outDir;
    }

    void leaveOut (const juce::File& folder, const juce::String& why)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            if (isAudio (entry.getFile()))
                plan.leftOut.add (entry.getFile().getFullPathName() + ": " + why);
    }

    void walk (const juce::File& folder, const juce::File& root, std::vector<Source>& found)
    {
        juce::Array<juce::File> children;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                                 juce::File::FollowSymlinks::no))
            children.add (entry.getFile());
        children.sort();
        for (const auto& child : children)
        {
            const bool hidden = child.getFileName().startsWithChar ('.');
            if (child.isDirectory())
            {
                // Links to folders are not followed: a link back up the tree would never end.
                if (child.isSymbolicLink())
                    plan.leftOut.add (child.getFullPathName() + ": a link to a folder, which is not searched");
                else if (isOutputFolder (child, root))
                    leaveOut (child, "it is in the output folder");
                else if (hidden)
                    leaveOut (child, "it is in a hidden folder");
                else
                    walk (child, root, found);
            }
            else if (isAudio (child))
            {
                if (hidden)
                    plan.leftOut.add (child.getFullPathName() + ": it is hidden");
                else
                    found.push_back ({ child, child.getRelativePathFrom (root) });
            }
        }
    }

    juce::File outDir;
    BatchPlan& plan;
    juce::StringArray extensions;
    std::optional<Identity> outDirIdentity;
};
} // namespace

std::optional<juce::String> planBatch (const BatchRequest& request, BatchPlan& plan)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    FolderSearch folders (request.outDir, plan);
    std::vector<Source> sources;
    juce::Array<juce::File> inputFolders; // links resolved
    for (const auto& name : request.inputs)
    {
        const auto item = cwd.getChildFile (name);
        if (item.isDirectory())
        {
            inputFolders.add (resolved (item));
            const auto found = folders.search (item);
            sources.insert (sources.end(), found.begin(), found.end());
        }
        else
            sources.push_back ({ item, item.getFileName() });
    }

    std::map<juce::String, juce::String> inputFor; // output path -> the input written there
    std::map<Identity, juce::File> inputIdentities;
    std::map<juce::String, juce::File> inputPaths; // links resolved: an input that does not exist yet has no identity
    for (const auto& source : sources)
        inputPaths.emplace (resolved (source.file).getFullPathName(), source.file);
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

        const auto isTheInput = [&] (const juce::File& input) {
            return "the output " + outputPath + " is the input file " + input.getFullPathName()
                   + ": rendering would overwrite it; choose another --out-dir";
        };
        if (auto identity = fileIdentity (job.output))
            if (auto input = inputIdentities.find (*identity); input != inputIdentities.end())
                return isTheInput (input->second);
        if (auto input = inputPaths.find (resolved (job.output).getFullPathName()); input != inputPaths.end())
            return isTheInput (input->second);

        if (job.output.exists() && job.problem.isEmpty())
        {
            // A file in a folder named as input may be a source that only looks like an earlier
            // render: nothing there is replaced.
            const auto target = resolved (job.output);
            const auto inputFolder = std::find_if (inputFolders.begin(), inputFolders.end(),
                                                   [&] (const juce::File& folder) { return target.isAChildOf (folder); });
            if (inputFolder != inputFolders.end())
            {
                plan.skipped.add (outputPath + ": it exists in the input folder " + inputFolder->getFullPathName()
                                  + ", where nothing is replaced, --overwrite or not");
                continue;
            }
            if (! request.overwrite)
            {
                plan.skipped.add (outputPath + ": it exists (--overwrite replaces it)");
                continue;
            }
        }
        plan.jobs.push_back (job);
    }
    return std::nullopt;
}

} // namespace karvelon::render

// Where each record runs: a folder of its own under DIR that shows where the
// record came from, and the refusals of records that cannot run there.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "many/batch.h"
#include "many/platform.h"

namespace {

bool isSeparator(char c) { return std::strchr(nameSeparators(), c) != nullptr && c != '\0'; }

// The folders of an absolute name and its last part, read as the name
// spells them: "." left out, ".." taking off the part before it (never the
// root). Links are not looked at: this names folders, it opens nothing.
std::vector<std::string> nameParts(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = at;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        const std::string part = name.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    return parts;
}

// The file name of a record as given, after its last separator.
std::string baseName(const std::string& name) {
    std::size_t at = name.size();
    while (at > 0 && !isSeparator(name[at - 1]))
        --at;
    return name.substr(at);
}

// A file name without its extension (the whole name when that would leave
// nothing).
std::string withoutExtension(const std::string& base) {
    const std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return base;
    return base.substr(0, dot);
}

// The drive of a name such as "C:\data\a.txt" is no folder name: its
// letter stands for it among the run folders, as when records of two
// drives run in one batch.
std::string driveAsFolder(const std::string& path, const std::string& first) {
    const bool drive = first.size() == 2 && first[1] == ':' && !isSeparator(path[0]);
    return drive ? first.substr(0, 1) : first;
}

bool isKeptFile(const std::string& name) {
    for (const char* kept : KEPT_FILES)
        if (foldedName(name) == foldedName(kept)) return true;
    return false;
}

bool isRunFile(const std::string& name) {
    for (const char* file : RUN_FILES)
        if (foldedName(name) == foldedName(file)) return true;
    return false;
}

std::string shownFolder(const std::string& folder) { return shown(outDir) + "/" + shown(folder); }

// A folder that is, or lies in, another record's run folder under the name
// of one of that run's files would have that file removed.
void refuseFoldersInRunFiles(std::vector<std::string>& refusals) {
    std::unordered_set<std::string> folders;
    for (const Record& record : records)
        folders.insert(foldedName(record.folder));
    for (const Record& record : records) {
        const std::string& folder = record.folder;
        for (std::size_t slash = folder.find('/'); slash != std::string::npos;
             slash = folder.find('/', slash + 1)) {
            const std::size_t next = folder.find('/', slash + 1);
            const std::string part = folder.substr(slash + 1, next - slash - 1);
            if (isRunFile(part) && folders.count(foldedName(folder.substr(0, slash))) != 0)
                refusals.push_back("the record \"" + shown(record.name) + "\" would run in " +
                                   shownFolder(folder.substr(0, next)) +
                                   ", the name of a file of another record's run");
        }
    }
}

} // namespace

void assignRunFolders() {
    std::vector<std::string> refusals;
    std::vector<std::vector<std::string>> parents(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record& record = records[i];
        record.path = isAbsoluteName(record.name) ? record.name
                                                  : workFolder + nameSeparators()[0] + record.name;
        parents[i] = nameParts(record.path);
        if (!parents[i].empty()) parents[i].pop_back();
    }
    // The folders all records share are left out.
    std::size_t shared = records.empty() ? 0 : parents[0].size();
    for (const std::vector<std::string>& folders : parents) {
        shared = std::min(shared, folders.size());
        const auto [differ, ignored] =
            std::mismatch(folders.begin(), folders.begin() + static_cast<std::ptrdiff_t>(shared),
                          parents[0].begin());
        shared = static_cast<std::size_t>(differ - folders.begin());
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record& record = records[i];
        const std::string stem = withoutExtension(baseName(record.name));
        std::string folder;
        for (std::size_t k = shared; k < parents[i].size(); ++k)
            folder += (k == 0 ? driveAsFolder(record.path, parents[i][0]) : parents[i][k]) + "/";
        record.folder = folder + stem;
        if (stem.empty() || stem == "." || stem == "..") {
            refusals.push_back("the record \"" + shown(record.name) + "\" would run in \"" +
                               shown(stem) + "\", which is no folder of its own under " +
                               shown(outDir));
        } else if (isKeptFile(record.folder.substr(0, record.folder.find('/')))) {
            refusals.push_back("the record \"" + shown(record.name) + "\" would run in " +
                               shownFolder(record.folder.substr(0, record.folder.find('/'))) +
                               ", the name of a file movra-many keeps there");
        }
    }
    refuseAll(refusals);
    refuseFoldersInRunFiles(refusals);
    refuseAll(refusals);

    // Folders, and names, that differ in case alone are one where the
    // system does not tell case apart.
    std::vector<std::string> keys(records.size());
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        keys[i] = foldedName(records[i].folder);
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    for (std::size_t k = 1; k < order.size(); ++k) {
        const Record& first = records[order[k - 1]];
        const Record& second = records[order[k]];
        if (keys[order[k - 1]] != keys[order[k]]) continue;
        if (nameParts(foldedName(first.path)) == nameParts(foldedName(second.path))) {
            refusals.push_back("the record \"" + shown(second.name) + "\" is given twice" +
                               (first.name == second.name ? std::string()
                                                          : " (as \"" + shown(first.name) + "\")"));
        } else {
            refusals.push_back("the records \"" + shown(first.name) + "\" and \"" +
                               shown(second.name) + "\" would both run in " +
                               shownFolder(first.folder) + "; rename one");
        }
    }
    refuseAll(refusals);
}

void refuseRecordsInTheWay() {
    const std::string dir = canonicalName(outDir);
    if (dir.empty()) return;
    // The names the runner removes or writes, as the system names them.
    std::unordered_map<std::string, std::string> inTheWay;
    for (const char* kept : KEPT_FILES)
        inTheWay.emplace(foldedName(dir + "/" + kept), shown(outDir) + "/" + kept);
    for (const Record& record : records)
        for (const char* file : RUN_FILES)
            inTheWay.emplace(foldedName(dir + "/" + record.folder + "/" + file),
                             shownFolder(record.folder) + "/" + file);

    std::unordered_map<std::string, std::string>
        folders; // parent as given -> as the system names it
    std::vector<std::string> refusals;
    for (const Record& record : records) {
        const std::string base = baseName(record.path);
        const std::string parentGiven = record.path.substr(0, record.path.size() - base.size());
        auto parent = folders.find(parentGiven);
        if (parent == folders.end())
            parent = folders.emplace(parentGiven, canonicalName(parentGiven + ".")).first;
        if (parent->second.empty()) continue;
        std::vector<std::string> names = {parent->second + "/" + base};
        if (isLink(record.path)) names.push_back(canonicalName(record.path));
        for (const std::string& name : names) {
            const auto found = inTheWay.find(foldedName(name));
            if (found == inTheWay.end()) continue;
            refusals.push_back("the record \"" + shown(record.name) + "\" is " + found->second +
                               ", a file movra-many removes or writes; move it out of " +
                               shown(outDir));
            break;
        }
    }
    refuseAll(refusals);
}

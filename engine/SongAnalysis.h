#pragma once
// Tempo, beat and key analysis of a song file, for the decks (at load) and the music library (for
// every song it adds; the result's storage form is EncodeTempoAnalysis).
//
// The file is opened a second time through the streamer registry, exactly as a deck opens it,
// and decoded on the calling thread (or the job's own thread): the player that plays the song
// is never touched, so its fill pass never waits for the analysis. Positions agree with the
// deck's because the same decoder produces the same PCM.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/TempoAnalysis.h"

namespace tornel::engine {

// Decodes and analyses fileName. Nothing when the file cannot be opened or decoded (error then
// says why, in words for the user) or when cancel becomes true. A song without a beat answers a
// result whose Found() is false. Any thread; takes about 1/300 of the song's length.
std::optional<TTempoAnalysis> AnalyseSongFile(const std::string& fileName, const std::atomic<bool>* cancel = nullptr,
                                              std::string* error = nullptr);

// One analysis on a worker thread of its own, started at construction.
class TTempoAnalysisJob
{
public:
    explicit TTempoAnalysisJob(std::string fileName);
    // Cancels the analysis and waits for the thread (a cancelled decode stops within a block).
    ~TTempoAnalysisJob();
    TTempoAnalysisJob(const TTempoAnalysisJob&) = delete;
    TTempoAnalysisJob& operator=(const TTempoAnalysisJob&) = delete;

    const std::string& FileName() const { return m_fileName; }
    bool Done() const { return m_done.load(); }
    // Blocks until the analysis ends.
    void Wait();
    // The analysis once Done (nothing for a file that could not be read).
    std::optional<TTempoAnalysis> Result() const;

private:
    std::string m_fileName;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    mutable std::mutex m_lock;
    std::optional<TTempoAnalysis> m_result;
    std::thread m_thread;
};

} // namespace tornel::engine

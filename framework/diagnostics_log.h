#pragma once
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// The one diagnostics channel of a process. Callers insert texts, numbers and widths and
// end each entry with "[end-entry]". Rank 0 writes a console copy of every piece and an
// XML file in the Delft-FEWS PI diagnostics layout (version 1.2) filtered by a level
// threshold; the other ranks write nothing through the log.
class DiagnosticsLog {
public:
    // fileName: the text after "-diagfile:" (empty for the default); threshold: 0..4.
    // console: where rank 0's console copy goes (standard output in the program).
    // Throws KelvoError(320) when neither the given nor the default file can be opened.
    DiagnosticsLog(const std::string& fileName, int threshold, std::ostream* console = nullptr);
    ~DiagnosticsLog();
    DiagnosticsLog(const DiagnosticsLog&) = delete;
    DiagnosticsLog& operator=(const DiagnosticsLog&) = delete;

    DiagnosticsLog& operator<<(const char* text);
    DiagnosticsLog& operator<<(const std::string& text);
    DiagnosticsLog& operator<<(char value);
    DiagnosticsLog& operator<<(int value);
    DiagnosticsLog& operator<<(long value);
    DiagnosticsLog& operator<<(unsigned int value);
    DiagnosticsLog& operator<<(unsigned long value);
    DiagnosticsLog& operator<<(float value);
    DiagnosticsLog& operator<<(double value);
    DiagnosticsLog& operator<<(const void* value);
    DiagnosticsLog& operator<<(decltype(std::setw(0)) width);

    // Marks the entry about to begin as routine: it reaches the XML file as usual but not the
    // console, so that lines repeated every step or every buffer write do not bury the
    // warnings there. Call it right before the entry's first piece.
    DiagnosticsLog& FileOnly();

    // Name of the XML file (with the rank), as computed from the given name.
    const std::string& FileName() const { return fileName; }
    int Rank() const { return rank; }
    // The file another process would write under the same given name.
    std::string FileNameOfRank(int otherRank) const { return RankedFileName(givenName, otherRank); }

    // For a failure that this process must report itself (rank 0 cannot learn of it): the
    // FATAL lines written through the log so far go to the console, each behind the head
    // "(mpi-rank  n) ", and to this process's own XML file, which is then closed. Does
    // nothing on rank 0, whose console and file have every line already.
    void ReportOwnFailure();

    // "xml file name" rule: stem up to the last ".", then "_<rank>.xml".
    static std::string RankedFileName(const std::string& name, int rank);

private:
    DiagnosticsLog& InsertText(const std::string& text);
    template <typename T> DiagnosticsLog& InsertValue(const T& value);
    void PrepareFileEntry(const std::string& text);
    void PrepareFileValue();
    bool OpenFile();
    void WriteHead();
    void OpenLine();
    void CloseLine();
    void EndEntry();
    void WriteConsoleHead();
    bool FileWritable() const;
    bool IsSuppressed(int level) const;
    void CloseFile();
    template <typename T> void HoldFatalPiece(const T& piece, bool startsLine);
    void FinishHeldLine();

    int rank = 0;                 // MPI rank in the world communicator
    std::ofstream xmlFile;        // opened on rank 0 only
    std::ostream* console;        // borrowed; standard output unless given
    bool atEntryStart = true;     // the next piece begins a new entry
    bool suppressed = false;      // the current XML line is left out of the file
    bool fileOnly = false;        // the current entry is left off the console
    int currentLevel = 0;
    std::string preparedFileText; // file form of the last text piece
    std::string fileName;
    std::string givenName;        // the name before the rank was put in
    int threshold = 4;            // highest level that reaches the file
    // Other ranks only: the FATAL line being written and those finished, in console form.
    std::ostringstream heldLine;
    bool holdingLine = false;
    std::vector<std::string> heldFatalLines;
};

// A number as the log writes it (the stream's default form: six significant digits), for
// numbers that go into a message text.
std::string LogNumber(double value);

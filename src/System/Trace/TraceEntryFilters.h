// The switches that choose the header fields of a printed trace entry.
#pragma once

namespace VoSystem
{

// Seven switches, in the order of the constructor's arguments. The console set is used
// when an entry is printed on standard output, the stream set for every other stream.
class TraceEntryFilters
{
public:
  TraceEntryFilters(bool showHeader, bool showThreadName, bool showThreadNumber,
                    bool showHighresTime, bool showWallTime, bool showFileLine, bool showFunction);
  TraceEntryFilters(TraceEntryFilters const& other) = default;
  TraceEntryFilters& operator=(TraceEntryFilters const& other) = default;
  virtual ~TraceEntryFilters();

  // On, on, off, on, off, on, off.
  static TraceEntryFilters const& DefaultConsoleEntryFilters();
  // On, on, off, on, on, on, on.
  static TraceEntryFilters const& DefaultStreamEntryFilters();
  // Every switch on.
  static TraceEntryFilters const& AllOnEntryFilters();

  bool ShowHeader;
  bool ShowThreadName;
  bool ShowThreadNumber;
  bool ShowHighresTime;
  bool ShowWallTime;
  bool ShowFileLine;
  bool ShowFunction;
};

}  // namespace VoSystem

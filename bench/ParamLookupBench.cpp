// Parameter lookups by name in a store of typical size: each read hashes the name, checks it
// against the name registry and searches the map.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "BenchBuild.h"
#include "Control/ProcessingControl.h"

namespace
{

using VoRecon::Control::Param;
using VoRecon::Control::ProcessingControl;

// A store of a few hundred parameters of mixed kinds, and the names to look up.
struct Store
{
  explicit Store(int count) : control(ProcessingControl::Create())
  {
    for (int i = 0; i < count; ++i)
    {
      std::string const name = "BenchParameter" + std::to_string(i);
      switch (i % 3)
      {
        case 0:
          control->Add(boost::make_shared<Param>(name, i));
          intNames.push_back(name);
          break;
        case 1:
          control->Add(boost::make_shared<Param>(name, static_cast<float>(i)));
          break;
        default:
          control->Add(boost::make_shared<Param>(name, i % 2 == 0));
          break;
      }
      names.push_back(name);
    }
  }
  boost::shared_ptr<ProcessingControl> control;
  std::vector<std::string> names;
  std::vector<std::string> intNames;
};

void BM_ValueByName(benchmark::State& state)
{
  Store const store(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state)
  {
    // The int parameters, read with the converting read as floats.
    benchmark::DoNotOptimize(store.control->Value<float>(store.intNames[next]));
    next = (next + 1) % store.intNames.size();
  }
}
BENCHMARK(BM_ValueByName)->Arg(100)->Arg(300)->Arg(1000);

void BM_ValueStrictByName(benchmark::State& state)
{
  Store const store(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(&store.control->ValueStrict<int>(store.intNames[next]));
    next = (next + 1) % store.intNames.size();
  }
}
BENCHMARK(BM_ValueStrictByName)->Arg(300);

void BM_GetByName(benchmark::State& state)
{
  Store const store(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(store.control->Get(store.names[next]));
    next = (next + 1) % store.names.size();
  }
}
BENCHMARK(BM_GetByName)->Arg(300);

}  // namespace

int main(int argc, char** argv)
{
  return VoBench::RunAll(argc, argv);
}

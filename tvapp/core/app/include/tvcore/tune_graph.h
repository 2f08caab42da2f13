// What the TV window's tuning calls of the graph manager.
//
// The graph is stopped for the whole of a tune and run again afterwards on the thread that
// tuned; stopping a tune also cancels a scan's pending wait for the demultiplexer's program
// list. The graph manager implements this; the tuning code sees nothing else of it.
#pragma once

namespace zun::tvcore {

class TuneGraph {
 public:
  virtual ~TuneGraph() = default;
  // Stops the graph: 1 done, 0 failed (no graph, or the graph refused).
  virtual int Stop() = 0;
  // Runs the graph: 1 done, 0 failed.
  virtual int Run() = 0;
  // Ends a pending wait for the demultiplexer's program list; callable from any thread.
  virtual void CancelWait() = 0;
};

}  // namespace zun::tvcore

#pragma once

// How a session's reader and parse threads ask the system for their cores. Flooding sessions
// keep both busy all the time, yet what they do can wait a few milliseconds; the GUI thread's
// frames and input cannot. Where the system shares the CPU out between groups of processes with
// our children in groups of their own (autogroups), they run at the lowest weight inside ours:
// the group's share against the rest of the system stays what it was, but within it the GUI
// thread is no longer one thread among eighteen busy ones for the share that lets it run.
// Elsewhere (children in our group) they keep their weight, so a busy child cannot starve
// them, and run as batch work: a wake-up of theirs does not cut into a running thread.
namespace PtyThreadScheduling {

// On a session's reader or parse thread, once the session floods while another does too (see
// PtyProcess).
void forSessionThread();

// A session's reader says when its output starts and stops flooding. One flood alone keeps its
// weight: its reader must come back within a fraction of a millisecond every few KiB, or the
// child waits on the kernel's small pty buffer, and at the lowest weight it lost its core for
// whole slices to whatever shared it (the child, the kernel's pty worker). The GUI thread has
// cores enough beside one flood; beside several it is the one that waits.
void sessionFloodStarted();
void sessionFloodEnded();
// More than one session floods now.
bool severalSessionsFlood();

// Whether our children's CPU share is apart from ours: the kernel groups processes by
// session (autogroups; every child starts a session of its own) and no cgroup CPU controller
// holds us with them. Read once.
bool childrenScheduledApart();

} // namespace PtyThreadScheduling

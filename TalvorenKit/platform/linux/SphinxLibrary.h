/*
 * Gathers the C functions of the speech recognizer into one table of pointers, so that the code
 * using them needs their declarations from the headers but no direct reference to the library
 * symbols. One macro list names the functions, and the struct expands it into one typed pointer
 * per name. Callers get the table from sphinx() and must test it for null before calling through
 * it, since a machine may lack the libraries.
 */
#pragma once

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

namespace talvoren {

// The recognizer's libraries, and the numeric ones they pull in, are opened with the first
// decoder rather than at launch: most runs never recognise speech on the device.
#define TALVOREN_SPHINX_FUNCTIONS(F)                                                                         \
    F(cmd_ln_free_r)                                                                                         \
    F(cmd_ln_init)                                                                                           \
    F(cmd_ln_int_r)                                                                                          \
    F(err_set_logfp)                                                                                         \
    F(logmath_free)                                                                                          \
    F(logmath_init)                                                                                          \
    F(logmath_log_to_log10)                                                                                  \
    F(ngram_bg_score)                                                                                        \
    F(ngram_model_free)                                                                                      \
    F(ngram_model_get_counts)                                                                                \
    F(ngram_model_read)                                                                                      \
    F(ngram_model_write)                                                                                     \
    F(ngram_score)                                                                                           \
    F(ngram_tg_score)                                                                                        \
    F(ngram_wid)                                                                                             \
    F(ngram_word)                                                                                            \
    F(ps_args)                                                                                               \
    F(ps_end_utt)                                                                                            \
    F(ps_free)                                                                                               \
    F(ps_get_config)                                                                                         \
    F(ps_get_hyp)                                                                                            \
    F(ps_init)                                                                                               \
    F(ps_process_raw)                                                                                        \
    F(ps_seg_frames)                                                                                         \
    F(ps_seg_iter)                                                                                           \
    F(ps_seg_next)                                                                                           \
    F(ps_seg_word)                                                                                           \
    F(ps_start_stream)                                                                                       \
    F(ps_start_utt)

// A member has the same name as the function it stands for, so a call reads s->ps_init(config)
// where the plain one would read ps_init(config). The types come from the headers at build time
// and the addresses from libraries opened at run time, so both must agree on the signatures.
struct Sphinx {
// Expanded for ps_free, this gives decltype(&::ps_free) ps_free = nullptr. The leading :: picks
// the global function rather than the member being declared, and decltype does not evaluate its
// operand, so no symbol has to be linked.
#define TALVOREN_SPHINX_POINTER(name) decltype(&::name) name = nullptr;
    // A function added to the list becomes a member here without further edits, provided that one
    // of the included headers declares it.
    TALVOREN_SPHINX_FUNCTIONS(TALVOREN_SPHINX_POINTER)
#undef TALVOREN_SPHINX_POINTER
};

// Null when the libraries cannot be opened. Opened once, from any thread, and kept open.
const Sphinx* sphinx();

} // namespace talvoren

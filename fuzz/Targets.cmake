# The fuzz targets and their sources, for the fuzzing build (fuzz/) and the replay test
# (tests/fuzz/) alike.

# What one input may take while fuzzing (scripts/fuzz) and while the replay reads each kept input
# again: past either bound it is a finding.
set(TALVOREN_FUZZ_TIMEOUT_SECONDS 30)
set(TALVOREN_FUZZ_RSS_LIMIT_MB 2048)
set(TALVOREN_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)
set(TALVOREN_FUZZ_SOURCES
    ${TALVOREN_FUZZ_DIR}/FuzzTarget.h
    ${TALVOREN_FUZZ_DIR}/FuzzSupport.h
    ${TALVOREN_FUZZ_DIR}/FuzzSupport.cpp
    ${TALVOREN_FUZZ_DIR}/McpFixture.h
    ${TALVOREN_FUZZ_DIR}/McpStdioFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/McpHttpFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/ProviderReplyFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/ProviderStreamFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/ReleaseFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/SyncFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/LinkFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/MarkdownFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/StoreFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/AudioFileFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/SettingsFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/WebReplyFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/ModelOutputFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/ModelFilesFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/HandOverFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/McpLoopFuzz.cpp
    ${TALVOREN_FUZZ_DIR}/CommandFilesFuzz.cpp
)
set(TALVOREN_FUZZ_TARGETS
    mcp_stdio mcp_http mcp_client_config
    provider_reply provider_stream
    release_feed release_archive
    code_sync folder_sync
    link theme_file markdown
    store_history store_meeting store_voices store_scratchpad store_commitments store_trace_log
    store_settings store_failed_record store_failed_audio
    audio_file
    app_settings settings_damage legacy_settings
    reply_sign_in reply_code_sync reply_insights reply_model_hub reply_web_search reply_model_list
    model_speaker_names model_json_object model_tool_call model_organised_commitments notes_commitments
    model_files single_instance_frame mcp_http_loop
    eval_cases polish_batch cli_conversation
)

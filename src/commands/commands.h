// The bodies of the page's commands, one file per subsystem they serve (commands_*.cpp).
#pragma once

#include "app/error.h"
#include "commands/command_args.h"
#include "commands/context.h"

namespace tavrin {

// The bodies share one signature. `args` holds the named arguments already split out of `request`,
// and a body that needs them takes each with TAVRIN_ARG, which returns the rejection at once when
// a key is missing or has the wrong type. When the call carries a bytes payload, `args` rejects
// each key, so such data has to be taken from `request` itself. A body reports failure through the
// CommandReply it returns.
CommandReply cmd_play(AppContext& ctx, const CommandRequest& request, const CommandArgs& args);
// Takes no arguments and blocks until the browser sign-in ends. It replies with the profile of the
// account just signed in, which need not be the active one: if another account stays active, the
// current session is left alone.
CommandReply cmd_login(AppContext& ctx, const CommandRequest& request, const CommandArgs& args);
CommandReply cmd_add_skin(AppContext& ctx, const CommandRequest& request, const CommandArgs& args);
CommandReply cmd_site_feed(AppContext& ctx, const CommandRequest& request, const CommandArgs& args);
CommandReply cmd_get_stored(AppContext& ctx, const CommandRequest& request,
                            const CommandArgs& args);
CommandReply cmd_list_skins(AppContext& ctx, const CommandRequest& request,
                            const CommandArgs& args);
CommandReply cmd_apply_skin(AppContext& ctx, const CommandRequest& request,
                            const CommandArgs& args);
// Needs "uuid". It replies with that account's profile once the account is active, and rejects
// when no session can be had for it, in which case the previously active account stays in place.
CommandReply cmd_use_account(AppContext& ctx, const CommandRequest& request,
                             const CommandArgs& args);
CommandReply cmd_system_info(AppContext& ctx, const CommandRequest& request,
                             const CommandArgs& args);
CommandReply cmd_rename_skin(AppContext& ctx, const CommandRequest& request,
                             const CommandArgs& args);
CommandReply cmd_remove_skin(AppContext& ctx, const CommandRequest& request,
                             const CommandArgs& args);
CommandReply cmd_game_console(AppContext& ctx, const CommandRequest& request,
                              const CommandArgs& args);
CommandReply cmd_check_update(AppContext& ctx, const CommandRequest& request,
                              const CommandArgs& args);
CommandReply cmd_save_settings(AppContext& ctx, const CommandRequest& request,
                               const CommandArgs& args);
CommandReply cmd_get_catalogue(AppContext& ctx, const CommandRequest& request,
                               const CommandArgs& args);
CommandReply cmd_server_status(AppContext& ctx, const CommandRequest& request,
                               const CommandArgs& args);
CommandReply cmd_storage_usage(AppContext& ctx, const CommandRequest& request,
                               const CommandArgs& args);
CommandReply cmd_clean_storage(AppContext& ctx, const CommandRequest& request,
                               const CommandArgs& args);
CommandReply cmd_open_game_dir(AppContext& ctx, const CommandRequest& request,
                               const CommandArgs& args);
CommandReply cmd_open_logs_dir(AppContext& ctx, const CommandRequest& request,
                               const CommandArgs& args);
// Needs "uuid". The reply describes the account that is active afterwards, not the one removed:
// its profile, or `null` when no account is left or the active one has no session.
CommandReply cmd_remove_account(AppContext& ctx, const CommandRequest& request,
                                const CommandArgs& args);
CommandReply cmd_install_update(AppContext& ctx, const CommandRequest& request,
                                const CommandArgs& args);
// Takes no arguments. Having no session to restore is a success with the reply `null`; a rejection
// means that the attempt or the save of launcher.json failed.
CommandReply cmd_restore_session(AppContext& ctx, const CommandRequest& request,
                                 const CommandArgs& args);
CommandReply cmd_search_modrinth(AppContext& ctx, const CommandRequest& request,
                                 const CommandArgs& args);
CommandReply cmd_add_personal_mod(AppContext& ctx, const CommandRequest& request,
                                  const CommandArgs& args);
CommandReply cmd_modrinth_project(AppContext& ctx, const CommandRequest& request,
                                  const CommandArgs& args);
CommandReply cmd_finish_onboarding(AppContext& ctx, const CommandRequest& request,
                                   const CommandArgs& args);
CommandReply cmd_clear_game_console(AppContext& ctx, const CommandRequest& request,
                                    const CommandArgs& args);
CommandReply cmd_list_personal_mods(AppContext& ctx, const CommandRequest& request,
                                    const CommandArgs& args);
CommandReply cmd_remove_personal_mod(AppContext& ctx, const CommandRequest& request,
                                     const CommandArgs& args);
CommandReply cmd_update_personal_mod(AppContext& ctx, const CommandRequest& request,
                                     const CommandArgs& args);
CommandReply cmd_install_modrinth_mod(AppContext& ctx, const CommandRequest& request,
                                      const CommandArgs& args);
CommandReply cmd_set_personal_mod_enabled(AppContext& ctx, const CommandRequest& request,
                                          const CommandArgs& args);

// Rejections shared by the bodies: a plain text, a launcher error, a failed save of
// launcher.json ("Impossible d'enregistrer les réglages : {}").
CommandReply reject_text(const std::string& text);
CommandReply reject_error(const Error& e);
// For the error of a failed app_state.modify. The account commands return it before they touch the
// current session, so the session in use does not move ahead of what is on disk.
CommandReply save_failed(const IoError& e);

}  // namespace tavrin

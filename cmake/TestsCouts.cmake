# What each test program's cases cost, so that CTest splits a program into as many shards as
# its work needs and starts the longest tests first (cmake/ThelvaneTests.cmake). The figures are
# seconds of processor time (user + system, children included; for a case that mostly waits on
# a peer, its wall time) measured in the sanitized Debug build with tools/couts_tests.py and
# rounded; only their proportions matter. A program missing here is sharded by its case count; a
# case renamed or added costs nothing but a less even split, so the figures are refreshed when
# the suite's shape changes. A case is long when it alone fills a shard
# (THELVANE_TESTS_SECONDES_PAR_PROCESSUS): it then runs as a CTest test of its own.
#   set(THELVANE_TESTS_COUT_<program> <seconds of the cases its shards share>)
#   set(THELVANE_TESTS_LONGS_<program> "<Suite>.<case>=<seconds>" ...)
#   set(THELVANE_TESTS_COUT_ISOLE_<program> <seconds of each case run in a process of its own>)
#   set(THELVANE_TESTS_PROCESSEURS_ISOLE_<program> <CTest job slots each of those cases holds>)
#   set(THELVANE_TESTS_COUT_VERROU_<lock> <seconds of all the tests holding that lock>)

# The reader rig's tests (banc_pcsc_tests, app_carte_banc_tests, p11proxy_banc_tests...) hold the
# machine's one pcscd in turn: 140 s one after another in a full run, so the chain starts among
# the first tests.
set(THELVANE_TESTS_COUT_VERROU_pcscd 60)
# Each of their cases starts pcscd and the card simulator of its own: a shard a case or two.
# The simulated cards through opensc-tool take longest.
set(THELVANE_TESTS_COUT_banc_clients_iso_tests 3)
set(THELVANE_TESTS_LONGS_banc_clients_iso_tests
    "Cartes/ClientsIso.LaCarteRepondCommeUneCarteReelle/essai_opensc=6"
    "Cartes/ClientsIso.LaCarteRepondCommeUneCarteReelle/orbile2_opensc=4"
    "Cartes/ClientsIso.LaCarteRepondCommeUneCarteReelle/essai_pyscard=2")
set(THELVANE_TESTS_COUT_p11proxy_banc_tests 6)
set(THELVANE_TESTS_COUT_kobosx_lecteur_banc_tests 15)
# The portable terminal's unloads and erasing on the CPS rig with the terminal simulator (the
# invoice unloads build their norm again with tools/tablekob).
set(THELVANE_TESTS_COUT_kobosx_effacement_banc_tests 22)
set(THELVANE_TESTS_COUT_libpelv_banc_tests 6)

# Each window case starts a private display and the application on it: five to seven seconds
# alone, most of it the application's start, the longest single tests of the suite. It uses less
# than a core, but as a chain of short steps (the display, the application and its web process,
# one outside program per key or picture) each of which waits for a core: among the suite's
# sixteen jobs on eight cores it took five times as long as alone. Three job slots each keep five
# window cases and the reader rig's chain side by side at the suite's start, two rounds with no
# straggler left among the single-slot tests, and start them right after that chain.
set(THELVANE_TESTS_COUT_ISOLE_gui_tests 7)
set(THELVANE_TESTS_COUT_ISOLE_dialogue_web_gui_tests 7)
set(THELVANE_TESTS_PROCESSEURS_ISOLE_gui_tests 3)
set(THELVANE_TESTS_PROCESSEURS_ISOLE_dialogue_web_gui_tests 3)
set(THELVANE_TESTS_COUT_table_native_gui_tests 5)
set(THELVANE_TESTS_COUT_ISOLE_carte_tests 1)

# Each case starts the application, some of them several times; a shard took up to 36 s in a
# full run at 52.
set(THELVANE_TESTS_COUT_e2e_tests 78)
set(THELVANE_TESTS_LONGS_e2e_tests
    "FautesExterieures.a_profile_write_answered_ok_survives_a_kill_and_a_full_disk_answers_ko=7"
    "FautesExterieures.idle_and_slow_clients_never_hold_a_request_of_either_server=6"
    "FautesExterieures.a_file_size_limit_fails_the_write_and_stale_temporaries_go_at_start_up=4"
    "PosteLecteur.UneReponseTardiveNArretePasLeRelais=12"
    "PosteLecteur.RetraitDeLaCarteSelonLaRegleEtLimiteDInactivite=9"
    "DeuxPostes.a_teleservice_workstation_gets_the_cps_state_and_serial_number_from_its_reader_peer=5"
    "ClientsServeurs.two_requests_pipelined_in_one_write_get_two_answers_in_order=6"
    "FautesExterieures.a_host_name_address_is_resolved_and_an_unusable_one_reported=5"
    "EcrituresProfil.no_writer_takes_a_line_break_nul_or_equals_nor_the_servers_own_settings=4"
    "FautesExterieures.links_planted_in_the_folders_never_lead_a_verb_out_of_them=4"
    "RequetesLongues.the_deadline_drops_a_silent_client_but_not_a_long_request_that_flows=6"
    "ClientsServeurs.ab_gets_every_answer_from_eight_clients_at_once=4"
    "PosteModelesFacture.a_template_chosen_by_name_becomes_the_act_flux=5"
    "Dispositions/PosteFactureTroisActes.three_acts_are_entered_priced_and_closed_then_handed_to_kobosx/listes=6"
    "Dispositions/PosteFactureTroisActes.three_acts_are_entered_priced_and_closed_then_handed_to_kobosx/sections=6"
    "PosteNatures.each_nature_of_insurance_gives_its_invoice_from_a_silent_host_flux=4"
    "Valeurs/PosteFactureCarteRefusee.the_formatting_names_the_field_its_dictionary_refuses/cle_non_numerique=3"
    "Valeurs/PosteFactureCarteRefusee.the_formatting_names_the_field_its_dictionary_refuses/naissance_impossible=3"
    "PosteFactureCPSAuLecteur.the_invoice_is_formatted_ciphered_signed_by_the_card_and_written=3")

# Their cases call the python models (formulas, card zones) hundreds of times, one process each.
set(THELVANE_TESTS_COUT_tarif4_tests 19)
set(THELVANE_TESTS_LONGS_tarif4_tests
    "Quarts/FormulesAssureursAleatoires.TheAnsweredAmountAgreesWithTheModelOnRandomRequests/0=7"
    "Quarts/FormulesAssureursAleatoires.TheAnsweredAmountAgreesWithTheModelOnRandomRequests/1=7"
    "Quarts/FormulesAssureursAleatoires.TheAnsweredAmountAgreesWithTheModelOnRandomRequests/2=7"
    "Quarts/FormulesAssureursAleatoires.TheAnsweredAmountAgreesWithTheModelOnRandomRequests/3=7"
    "ZoneRufFuzz.RunsOverItsSeedsAndTheirChanges=3"
    "ActesAssureurs.EachStageOfTheSelectionCanDecide=3")

set(THELVANE_TESTS_COUT_core_tests 15)
# The terminal unload killed at random points: its slices of rounds, each forking the unload
# at every round.
set(THELVANE_TESTS_LONGS_core_tests
    "Tranches/TlaFacturesTuees.AnUnloadKilledAtRandomPointsNeverLosesAnInvoice/0=2"
    "Tranches/TlaFacturesTuees.AnUnloadKilledAtRandomPointsNeverLosesAnInvoice/1=2"
    "Tranches/TlaFacturesTuees.AnUnloadKilledAtRandomPointsNeverLosesAnInvoice/2=2"
    "Tranches/TlaFacturesTuees.AnUnloadKilledAtRandomPointsNeverLosesAnInvoice/3=2"
    "Tranches/TlaFacturesTuees.AnUnloadKilledAtRandomPointsNeverLosesAnInvoice/4=2")

set(THELVANE_TESTS_COUT_tarifm_tests 4)
set(THELVANE_TESTS_LONGS_tarifm_tests
    "BancMutuelle.AThousandRequestsLeaveCountersFilesAndMemoryFlat=5")

set(THELVANE_TESTS_COUT_tarif_commun_tests 2)
set(THELVANE_TESTS_LONGS_tarif_commun_tests
    "ZoneTarif.random_sequences_match_the_python_model_and_stay_well_formed=2")

set(THELVANE_TESTS_COUT_kobosx_codec_tests 1)
set(THELVANE_TESTS_LONGS_kobosx_codec_tests
    "AllerRetour.zones_written_into_random_block_cuts_read_back_field_by_field=1"
    "CorruptionCodec.damaged_zones_give_statuses_never_a_read_past_the_end=3")

set(THELVANE_TESTS_COUT_kobosx_b2_tests 5)
set(THELVANE_TESTS_LONGS_kobosx_b2_tests "ChampsRestants.FiltresEtNombreDEnregistrements=1")

set(THELVANE_TESTS_COUT_bridge_tests 3)
set(THELVANE_TESTS_LONGS_bridge_tests
    "ZoneGroupesTest.matches_a_reference_model_over_random_edits=2")

set(THELVANE_TESTS_COUT_referentiel_tests 20)
set(THELVANE_TESTS_LONGS_referentiel_tests
    "Referentiel.each_control_fails_on_its_own_fault_and_stops_the_controls=2")

set(THELVANE_TESTS_COUT_tarifi_tests 7)
set(THELVANE_TESTS_LONGS_tarifi_tests
    "BancFront.InitialisationAcceptsOrRefusesItsConfigurationPackageAndScripts=1")

set(THELVANE_TESTS_COUT_runtime_tests 13)
# Their cases wait on loopback servers, a TLS handshake or the card's signature for most of it.
set(THELVANE_TESTS_COUT_distant_tests 27)
set(THELVANE_TESTS_COUT_kobosx_signature_tests 24)
# Card reads through the card management against simulated cards, one to four seconds a case.
set(THELVANE_TESTS_COUT_kobosx_lecteur_tests 18)
# Signed assertions checked by xmlsec1 and lxml, the answer decoder's fuzz seeds, and the
# exchanges with the loopback HTTPS server (a one-second silence, TLS handshakes, the card); the
# rights request's cases and its statistics files.
set(THELVANE_TESTS_COUT_teleservices_tests 33)
# The complementary insurers' signed answers: xmlsec1 signs each case's answer, and the checks'
# fuzz seeds with their variants each go through the chain and the signature.
set(THELVANE_TESTS_LONGS_teleservices_tests "GrainesFuzz.verification_amc_fuzz=3"
    "ReponsesAMC.each_tampering_stops_the_answer=2")
# The PKCS#11 stand-in over SoftHSM2 tokens that the tests build: one case rebuilds a card at
# each of its tries.
set(THELVANE_TESTS_COUT_p11proxy_tests 7)
set(THELVANE_TESTS_LONGS_p11proxy_tests "P11Proxy.UneCarteRefaiteParJetonCpsATousSesEssais=6")
set(THELVANE_TESTS_COUT_tarif8_tests 7)
set(THELVANE_TESTS_COUT_kobosx_formatage_tests 7)
# Files of batches over the built kobosx: each slice of batch sizes forms eight files and
# translates their returns.
set(THELVANE_TESTS_COUT_kobosx_formatage_norme_tests 1)
set(THELVANE_TESTS_LONGS_kobosx_formatage_norme_tests
    "Tiers/FichierNormeTailles.batches_of_every_size_form_their_file_and_their_return_reads_back/0=2"
    "Tiers/FichierNormeTailles.batches_of_every_size_form_their_file_and_their_return_reads_back/1=2"
    "Tiers/FichierNormeTailles.batches_of_every_size_form_their_file_and_their_return_reads_back/2=2")
set(THELVANE_TESTS_COUT_kobosx_cadre_tests 5)
set(THELVANE_TESTS_COUT_kobosx_init_tests 7)
set(THELVANE_TESTS_COUT_kobosx_facturation_tests 4)
set(THELVANE_TESTS_COUT_kobcommon_tests 4)
set(THELVANE_TESTS_COUT_tarifr_tests 14)
set(THELVANE_TESTS_COUT_fse_tests 19)
# Lot formation: a process killed at random points of five formations, 1 200 invoices in lots.
set(THELVANE_TESTS_LONGS_fse_tests "GrainesFuzz.index_lots_fuzz=7" "GrainesFuzz.factures_types_fuzz=3"
    "FormationLots.a_formation_killed_at_random_points_loses_no_invoice_and_no_lot_number=8"
    "FormationLots.twelve_hundred_invoices_of_one_key_make_lots_of_999_then_201=3")
# The act-coding request cases decode requests and invoice zones with python3 (about a second
# per run of the decoder).
set(THELVANE_TESTS_COUT_rules_tests 25)
set(THELVANE_TESTS_LONGS_rules_tests
    "GrainesFuzz.organismes_destinataires_fuzz=6" "GrainesFuzz.cles_numeros_fuzz=4"
    "GrainesFuzzCodesLPP.codes_lpp_fuzz=2")
set(THELVANE_TESTS_COUT_kobosx_recherches_tests 3)
# The reader rig's cases hold the machine's one pcscd in turn (lock "pcscd"), two seconds each.
set(THELVANE_TESTS_COUT_banc_pcsc_tests 6)
set(THELVANE_TESTS_LONGS_banc_pcsc_tests "BancPCSC.LaCoucheEchangeAvecLaCarteEtSuitSonRetrait=2")
# The main road's first half with both cards in PC/SC readers: the application started on pcscd,
# both cards read and the invoice secured and checked, about 20 s (mostly waits) under the lock.
set(THELVANE_TESTS_COUT_route_pcsc_tests 20)
math(EXPR THELVANE_TESTS_COUT_VERROU_pcscd "${THELVANE_TESTS_COUT_VERROU_pcscd} + 20")
set(THELVANE_TESTS_COUT_tarifu_tests 2)
set(THELVANE_TESTS_COUT_tarif_front_tests 2)
# The acts rules framework (rules, reference tables, shared classes) and the people records.
set(THELVANE_TESTS_COUT_actrulesosx_tests 13)
set(THELVANE_TESTS_COUT_people_tests 19)
# The returns: batch folders built for each case, the two fuzz harnesses over their seeds.
set(THELVANE_TESTS_COUT_returns_tests 6)
set(THELVANE_TESTS_LONGS_returns_tests "GrainesFuzz.retour_fichier_fuzz=2"
    "GrainesFuzz.reclamations_fuzz=2")
# The invoice builder: the invoice definition over its seeds and two workstations numbering
# 200 invoices (forked processes) take most of it.
set(THELVANE_TESTS_COUT_invoice_tests 18)
set(THELVANE_TESTS_LONGS_invoice_tests "GrainesFuzz.definition_facture_fuzz=3")
# B2 file formation: the files formed, ciphered and deciphered with openssl, the recording over
# its seeds, and runs of command 68 killed at random points (a case of its own).
math(EXPR THELVANE_TESTS_COUT_fse_tests "${THELVANE_TESTS_COUT_fse_tests} + 7")
list(APPEND THELVANE_TESTS_LONGS_fse_tests
     "FormationB2.killed_at_random_points_loses_no_lot_and_uses_no_number_twice=6")
# The per-act predicates and the care pathway: invoices laid for each case, and the predicates'
# harness over its seeds (a case of its own).
math(EXPR THELVANE_TESTS_COUT_rules_tests "${THELVANE_TESTS_COUT_rules_tests} + 3")
list(APPEND THELVANE_TESTS_LONGS_rules_tests "GrainesFuzzPredicats.predicats_regles_fuzz=3")
# The per-act rules' driver and the LPP coding checks (Erreurs.par read back with python3 once a
# case), and the LPP checks' harness over its seeds (a case of its own).
math(EXPR THELVANE_TESTS_COUT_rules_tests "${THELVANE_TESTS_COUT_rules_tests} + 2")
list(APPEND THELVANE_TESTS_LONGS_rules_tests "GrainesFuzzControlesLPP.controles_lpp_fuzz=1")
# The rules' reports, forcing, general rules and the invoice exoneration: Erreurs.par read back
# by python3, the act-coding framework's double and test norm; the exoneration's 400-act
# invoice a case of its own.
math(EXPR THELVANE_TESTS_COUT_rules_tests "${THELVANE_TESTS_COUT_rules_tests} + 8")
list(APPEND THELVANE_TESTS_LONGS_rules_tests
     "ExonerationFacture.a_request_that_would_not_fit_is_never_sent_and_changes_nothing=3")
# The final rules and the invoice complements: invoices of up to 334 acts run through the whole
# group, Erreurs.par read back with python3 once a case.
math(EXPR THELVANE_TESTS_COUT_rules_tests "${THELVANE_TESTS_COUT_rules_tests} + 7")
# The purge (a purge killed three times by a child process), the lot summaries' PDF read back by
# qpdf and pdftotext, the deletions and dialogs.
math(EXPR THELVANE_TESTS_COUT_fse_tests "${THELVANE_TESTS_COUT_fse_tests} + 2")
# The history listing, tables and exports: 20,000 invoices listed then served from their cache
# (a case of its own), python3 reading the CSV export, the cache reader's harness over its seeds.
math(EXPR THELVANE_TESTS_COUT_fse_tests "${THELVANE_TESTS_COUT_fse_tests} + 2")
list(APPEND THELVANE_TESTS_LONGS_fse_tests
     "HistoriqueListe.twenty_thousand_invoices_are_listed_once_then_served_from_the_cache=8"
     "GrainesFuzz.historique_liste_fuzz=2")
# The automatic secondary acts (zones read back by python3 once a case table) and the act
# dialog's callbacks (the act-coding framework's test double, the headless shell's responder).
math(EXPR THELVANE_TESTS_COUT_rules_tests "${THELVANE_TESTS_COUT_rules_tests} + 1")
# The mail client: real SMTP and POP3 servers started per case (python3-aiosmtpd, dovecot),
# mostly waiting on them; a scripted peer with a one-second reception time-out.
list(APPEND THELVANE_TESTS_LONGS_fse_tests
     "ClientCourrier.files_travel_through_the_real_servers_and_come_back=5"
     "ClientCourrier.refusals_end_the_session_with_their_code=5"
     "ClientCourrier.a_scripted_peer_s_faults_give_their_codes=3")
# The exoneration decisions and the reference dates: invoices laid for each case, a profile read
# back by python3 once; the exoneration's harness over its seeds (a case of its own).
math(EXPR THELVANE_TESTS_COUT_rules_tests "${THELVANE_TESTS_COUT_rules_tests} + 1")
list(APPEND THELVANE_TESTS_LONGS_rules_tests "GrainesFuzzExoneration.exoneration_fuzz=1")
# Mail reception, returned mails and received updates: mails written by python3 and signed by
# the openssl command per case, packages made by python3's tarfile, dovecot started for the
# reception through the real client (a case of its own).
math(EXPR THELVANE_TESTS_COUT_fse_tests "${THELVANE_TESTS_COUT_fse_tests} + 4")
list(APPEND THELVANE_TESTS_LONGS_fse_tests
     "ReceptionServeurs.returns_come_from_dovecot_byte_equal_and_another_practitioners_mail_stays=4"
     "ReceptionServeurs.a_notice_and_a_service_message_from_dovecot_unlock_their_lots=4"
     "ReceptionCourrier.hostile_mails_write_and_install_nothing=2")
# The mailbox transfer: the real SMTP and POP3 servers started per case, a transfer run through
# each (the failures also against scripted peers), mostly waiting on them.
list(APPEND THELVANE_TESTS_LONGS_fse_tests
     "TransfertMessagerie.a_send_and_receive_mails_each_file_then_hands_over_to_the_follow_up=3"
     "TransfertMessagerie.a_failing_step_ends_the_transfer_and_keeps_what_was_not_sent=4"
     "TransfertMessagerie.neant_sends_without_authentication_and_a_demo_file_keeps_its_name=2"
     "TransfertMessagerie.a_list_beyond_its_room_leaves_the_rest_for_later=2")
# The AMC act rules: 10,000 random rules checked against a python3 model in one run, and the
# rule reader's harness over its seeds (a case of its own).
math(EXPR THELVANE_TESTS_COUT_rules_tests "${THELVANE_TESTS_COUT_rules_tests} + 1")
list(APPEND THELVANE_TESTS_LONGS_rules_tests "GrainesFuzzReglesAMC.regles_amc_fuzz=2")
# The AMC amounts and the tariff assistance over the tariff front's double: dialogs answered by
# the headless responder on a worker thread, requests decoded with python3, one TCP exchange.
math(EXPR THELVANE_TESTS_COUT_rules_tests "${THELVANE_TESTS_COUT_rules_tests} + 2")
# A host driving the teletransmission over TCP: the application and the real mail servers
# started per case.
list(APPEND THELVANE_TESTS_LONGS_e2e_tests
     "PosteMessagerie.a_host_sends_and_receives_through_the_real_mail_servers=4"
     "PosteMessagerie.a_refused_pop_password_sends_nothing=4")
# The AMC amount dialogs: each dialog shown writes and reads back the amount model's 335 texts and
# 334 fields (Dialog.par), a few seconds a dialog: those cases each alone; the formula groups and
# the formula check (the tariff front's double) are quick.
math(EXPR THELVANE_TESTS_COUT_rules_tests "${THELVANE_TESTS_COUT_rules_tests} + 3")
list(APPEND THELVANE_TESTS_LONGS_rules_tests
     "MontantsAMC.the_initial_dialog_shows_the_given_amounts_and_takes_the_users_entries=4"
     "MontantsAMC.a_changed_act_amount_is_capped_and_marked_and_the_total_follows_the_acts=4"
     "MontantsAMC.refused_modifications_empty_the_complementary_part=4"
     "AttributsMontantsAMC.a_line_shown_only_carries_its_amount_and_a_line_marked_n_is_left_out=4"
     "AttributsMontantsAMC.editable_lines_get_a_field_and_a_total_shown_only_its_amount=4")

# Scanned prescriptions (scor_tests): the association's cases answer their dialogs and boxes
# through the headless shell and start the viewer; with the model, histories and scanner cases,
# about 9 s.
set(THELVANE_TESTS_COUT_scor_tests 9)
# SCOR acknowledgements: each case writes its zip with python3 (tools/noemie/arl_scor.py).
math(EXPR THELVANE_TESTS_COUT_scor_tests "${THELVANE_TESTS_COUT_scor_tests} + 8")
# Free medical care, the APIAS scheme and simple act pricing: Erreurs.par read back by python3,
# act files and tariff tables laid for each case, the frameworks' test doubles.
math(EXPR THELVANE_TESTS_COUT_rules_tests "${THELVANE_TESTS_COUT_rules_tests} + 6")
list(APPEND THELVANE_TESTS_LONGS_rules_tests "GrainesFuzzActesSimples.actes_simples_fuzz=2")
# The native history windows over generated invoice folders, each run on a worker thread while
# the headless shell serves its main queue: about 2 s.
math(EXPR THELVANE_TESTS_COUT_fse_tests "${THELVANE_TESTS_COUT_fse_tests} + 2")
# Command 12's functions, the CCAM commands and export, the tariff and AMC settings: requests
# decoded by python3, answer dialogs on a worker thread, the argument readers' seeds and
# variants: about 9 s; the host's functions over TCP start the application once.
math(EXPR THELVANE_TESTS_COUT_rules_tests "${THELVANE_TESTS_COUT_rules_tests} + 9")
list(APPEND THELVANE_TESTS_LONGS_rules_tests "GrainesFuzzFonctionsCommande.fonctions_commande_fuzz=2")
math(EXPR THELVANE_TESTS_COUT_e2e_tests "${THELVANE_TESTS_COUT_e2e_tests} + 1")
# The main road with every real part: the application with kobosx, the card simulators at the
# reader, the act-coding and tariff frameworks, the real mail servers; 2 to 8 s a case, the
# invoice road's cases run three invoices, 67 and 68.
list(APPEND THELVANE_TESTS_LONGS_e2e_tests
     "PosteLotsReels.the_invoices_of_the_practitioner_whose_card_was_read_go_into_one_lot=4"
     "PosteLotsReels.three_invoices_make_one_lot_that_the_card_signs=5"
     "PosteLotsReels.three_invoices_make_one_signed_lot_then_one_ciphered_b2_file=7"
     "PosteCartes.the_cards_read_at_the_reader_give_the_practitioner_and_the_patient=3"
     "PosteCartes.the_act_entry_takes_the_practitioner_and_the_patient_of_the_cards=3"
     "PosteRouteFactureCPS.the_invoice_of_the_card_read_at_the_reader_is_signed_by_the_cps_card=3"
     "PosteRouteFactureSecurisee.the_secured_invoice_is_signed_by_the_patient_card_then_the_cps_card=3"
     "RouteRetours.the_batch_is_mailed_acknowledged_and_paid_and_the_history_lists_it_paid=3"
     "RouteRetours.a_rejected_acknowledgement_puts_the_batch_in_error_and_its_invoice_back=3"
     "RouteRetours.a_kill_while_the_mail_is_in_flight_leaves_the_batch_sent_once_after_restart=3"
     "RouteRetours.a_kill_once_the_mail_is_taken_sends_nothing_again_and_records_the_sending=3"
     "PosteRouteComplete.the_cards_read_make_a_secured_invoice_whose_signed_lot_is_mailed_in_a_b2_file=10"
     "PosteRouteComplete.the_whole_road_ends_on_the_history_line_of_the_paid_invoice=12"
     "PosteRouteComplete.a_cps_card_pulled_out_before_the_signature_leaves_the_invoice_unsent_and_kept=10"
     "PosteRouteComplete.a_rejected_acknowledgement_puts_the_lot_in_error_and_its_invoice_back_to_resend=14"
     "PosteRouteCompleteCourrierRetenu.a_kill_between_the_b2_file_and_the_mail_sends_it_once_after_restart=18")
math(EXPR THELVANE_TESTS_COUT_e2e_tests "${THELVANE_TESTS_COUT_e2e_tests} + 10")
# An OCT complementary part recycled on the AMC road: two invoices through the tariff front and
# the CPS card, each data file read back by python3.
list(APPEND THELVANE_TESTS_LONGS_e2e_tests
     "PosteRouteAMCOCT.a_recycled_complementary_part_keeps_5_once_the_invoices_data_file_holds_it=4")
# The purges attacked from outside: the compaction killed by gdb at each of its writes starts
# the application twice a stop, some sixty times; the other cases start it three or four times.
list(APPEND THELVANE_TESTS_LONGS_e2e_tests
     "PurgesHostiles.a_compaction_killed_at_any_write_and_run_again_gives_the_unkilled_files=60"
     "PurgesHostiles.an_index_named_with_a_pattern_is_purged_alone=6"
     "PurgesHostiles.links_in_place_of_a_backup_folder_or_a_scan_are_not_followed=3")
math(EXPR THELVANE_TESTS_COUT_e2e_tests "${THELVANE_TESTS_COUT_e2e_tests} + 3")
# An invoice killed at each of its writes (strace at each rename, then at each opening of the
# dossier list), the application started again after each kill and three more invoices made:
# some forty starts, as long as the compaction's kill walk.
list(APPEND THELVANE_TESTS_LONGS_e2e_tests
     "CompteurCoupure.an_invoice_killed_at_each_write_then_the_host_going_on_ends_as_never_killed=60")

// The reader message of an invoice over certification tables laid out for the tests. The header
// writer, the context insertion of the reader layer and the B2 type reading of invoice
// formatting are not built yet: the tests put in their place writers of known bytes, and a
// reading of the two type bytes.
#include "message_lecteur.h"

#include <cstring>
#include <memory>
#include <string>

#include "codec_zone.h"
#include "essai_facturation.h"
#include "masquage_factures.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"

namespace {

using kob::essai::Octets;
using kob::essai::ZoneEssai;
using kob::test::TableEnPlace;

const Octets ENTETE = {0xA1, 0xB2, 0xC3, 0xD4};

Octets contexte() {
  Octets c;
  for (int i = 0; i < kob::TAILLE_CONTEXTE_LECTEUR; ++i)
    c.push_back(static_cast<uint8_t>(0xC0 + i));
  return c;
}

kob::Statut entete(uint8_t fonction, uint8_t* message, uint16_t* position) {
  if (fonction != kob::FONCTION_LECTEUR_CERTIFICATION) return 1;
  std::memcpy(message, ENTETE.data(), ENTETE.size());
  *position = static_cast<uint16_t>(ENTETE.size());
  return 0;
}

kob::Statut entete_absente(uint8_t, uint8_t*, uint16_t*) { return 1; }

kob::Statut insere_contexte(uint16_t session, uint8_t* message, uint16_t* position, uint16_t,
                            uint8_t) {
  if (session == 99) return 0x8021;
  const Octets c = contexte();
  std::memcpy(message + *position, c.data(), c.size());
  *position = static_cast<uint16_t>(*position + c.size());
  return 0;
}

kob::Statut type_b2(uint64_t decalage, uint16_t bloc, char* type, kob::ZData zone) {
  if (bloc >= zone.sNbZData) return 1;
  kob::PositionZData p{decalage, bloc};
  uint8_t premier = 0, complement = 0;
  if (usMANExtraitDonneesZDataDansSegment(zone, p, 1, &premier) != 0 ||
      usMANAvanceDansZone(zone, &p, kob::POSITION_COMPLEMENT_B2) != 0 ||
      usMANExtraitDonneesZDataDansSegment(zone, p, 1, &complement) != 0)
    return 1;
  type[0] = static_cast<char>(premier);
  type[1] = static_cast<char>(complement);
  return 0;
}

Octets enregistrement(char type, char complement) {
  Octets e(kob::TAILLE_ENREGISTREMENT_B2, '.');
  e[0] = static_cast<uint8_t>(type);
  e[kob::POSITION_COMPLEMENT_B2] = static_cast<uint8_t>(complement);
  return e;
}

Octets operator+(Octets a, const Octets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Octets texte(const std::string& t) { return Octets(t.begin(), t.end()); }

constexpr uint8_t TOUTES = 0x99;

class MessageLecteur : public kob::test::AvecFrame {
 protected:
  void SetUp() override {
    AvecFrame::SetUp();
    kob::essai::remplacer_services_facture(&services_);
    g_stCurseursLecteur = {};
    ASSERT_EQ(usGTAddLAD("LECT1", 0x21, 0x12, 1, 0), 0);
    Octets rec_montant = enregistrement('F', 'A');
    std::memcpy(rec_montant.data() + 10, "00012345", 8);
    facture_ = enregistrement('E', '1') + rec_montant;
  }
  void TearDown() override {
    usGTSupprTabConfigPdt();
    kob::essai::remplacer_services_facture(nullptr);
  }

  // Builds the message for operation '/' into a buffer of exactly `capacite` bytes (on the heap,
  // so that a write past it is caught).
  kob::Statut construire(uint16_t capacite, Octets* message, char partie = '2',
                         char operation = '/', uint8_t pcsc = 0, const char* ressource = "LECT1",
                         uint16_t session = 1) {
    ZoneEssai z = ZoneEssai::decoupee(facture_, {100, 100, facture_.size() - 200});
    message->assign(capacite, 0xEE);
    auto tampon = std::make_unique<uint8_t[]>(capacite);
    std::memset(tampon.get(), 0xEE, capacite);
    const kob::Statut r = kob::usLECMEFMsgFSE(
        ressource, "ABC", session, 0x07, operation, facture_.size(), z.zdata(), {}, tampon.get(),
        capacite, partie, champ4_, condensat_.data(), static_cast<uint16_t>(condensat_.size()),
        &type_certif_, 3, pcsc, 0);
    message->assign(tampon.get(), tampon.get() + capacite);
    return r;
  }

  // The message of the certification record with cPartie 0x99, byte for byte.
  Octets attendu(uint8_t pad = 0x12, uint8_t lad = 0x21) const {
    return ENTETE + Octets{0x0A, 0x00, 0x00, pad, lad} + contexte() + texte("ABC         ") +
           Octets{0x07, 0x06, 0xFF, 0xFF, 0xFF, 0xFF} + texte("000123,45") + condensat_ +
           Octets{'A', 0x00};
  }

  kob::ServicesFacture services_{&kob::usSCRIPTGetTypeMasquage, &type_b2, &entete,
                                 &insere_contexte};
  Octets facture_;
  char champ4_[4] = {' ', ' ', ' ', ' '};
  Octets condensat_ = Octets(20, 0x5D);
  uint8_t type_certif_ = 0x77;
  TableEnPlace<CERTIFMsg, uint16_t> messages_{
      g_stCERTIFInMsg, g_usNbCERTIFInMsg,
      {{47, '1', 3, 1, 0}, {46, '2', 3, 1, 0}, {47, TOUTES, 3, 8, 1}, {46, TOUTES, 1, 2, 9}}};
  TableEnPlace<CERTIFMsgInZones, uint16_t> zones_{
      g_stCERTIFInMsgZones, g_usNbCERTIFInMsgZones,
      {{'0', {' ', ' '}, 0, 1, 0x55, 0},
       {'0', {' ', ' '}, 0, 3, 0x0A, 0},
       {'0', {' ', ' '}, 0, 1, 0x31, 0},
       {'1', {' ', ' '}, 0, 4, 0, 0},
       {'2', {'F', 'A'}, 10, 8, 0x33, 0},
       {'2', {'Q', 'Q'}, 0, 5, 0, 0},
       {'3', {' ', ' '}, 0, 20, 0, 0},
       {'9', {' ', ' '}, 0, 7, 0, 0},
       {'0', {' ', ' '}, 0, 2, 'A', 0},
       {'0', {' ', ' '}, 0, 2, 0x42, 0},
       {'3', {' ', ' '}, 0, 4, 0, 0}}};
};

TEST_F(MessageLecteur, builds_the_message_byte_for_byte_and_zero_fills_the_rest) {
  Octets m;
  ASSERT_EQ(construire(200, &m), 0);
  const Octets a = attendu();
  EXPECT_EQ(Octets(m.begin(), m.begin() + a.size()), a);
  EXPECT_EQ(Octets(m.begin() + a.size(), m.end()), Octets(200 - a.size(), 0));
  EXPECT_EQ(type_certif_, 3);
  // The caller's field of four spaces now holds four 0xFF bytes.
  EXPECT_EQ(std::memcmp(champ4_, "\xFF\xFF\xFF\xFF", 4), 0);
}

TEST_F(MessageLecteur, refuses_a_message_that_does_not_fit_its_buffer) {
  const uint16_t juste = static_cast<uint16_t>(attendu().size());
  Octets m;
  EXPECT_EQ(construire(juste, &m), 0);
  EXPECT_EQ(m, attendu());
  for (uint16_t capacite : {uint16_t(juste - 1), uint16_t(juste - 3), uint16_t(60), uint16_t(9),
                            uint16_t(3), uint16_t(0)}) {
    std::memcpy(champ4_, "    ", 4);
    EXPECT_EQ(construire(capacite, &m), 0xF801) << capacite;
  }
}

TEST_F(MessageLecteur, part_operation_and_addressing) {
  Octets m;
  // Invoice part '1' under operation '/': the first record (a constant zone of 1 byte, then
  // the addressing).
  ASSERT_EQ(construire(100, &m, '1'), 0);
  const Octets partie_1 = ENTETE + Octets{0x55, 0x12, 0x21};
  EXPECT_EQ(Octets(m.begin(), m.begin() + 7), partie_1);
  // Operation '4': function 46, kind 1, the record for part 0x99: its first zone's constant only.
  ASSERT_EQ(construire(100, &m, '2', '4'), 0);
  EXPECT_EQ(type_certif_, 1);
  const Octets operation_4 = ENTETE + Octets{0x42, 0x00, 0x5D, 0x5D, 0x5D, 0x5D, 0x00, 0x00};
  EXPECT_EQ(Octets(m.begin(), m.begin() + 12), operation_4);
  // A reader terminal on PC/SC: PAD 2, LAD 1, without looking the resource up.
  ASSERT_EQ(construire(200, &m, '2', '/', 1, "INCONNU"), 0);
  const Octets a = attendu(2, 1);
  EXPECT_EQ(Octets(m.begin(), m.begin() + a.size()), a);
  // An unknown resource otherwise.
  EXPECT_EQ(construire(200, &m, '2', '/', 0, "INCONNU"), 1);
  // A context insertion that fails ends the building with its status.
  EXPECT_EQ(construire(200, &m, '2', '/', 0, "LECT1", 99), 0x8021);
  // No record for the operation's function and kind: the header alone.
  type_certif_ = 0x77;
  ASSERT_EQ(construire(100, &m, '2', 'Z'), 0);
  EXPECT_EQ(type_certif_, 0x77);
  const Octets entete_seule = ENTETE + Octets{0x00};
  EXPECT_EQ(Octets(m.begin(), m.begin() + 5), entete_seule);
}

TEST_F(MessageLecteur, failures_of_the_header_the_tables_and_the_invoice) {
  Octets m;
  // A header that cannot be written.
  kob::ServicesFacture sans_entete = services_;
  sans_entete.entete_msg_in = &entete_absente;
  kob::essai::remplacer_services_facture(&sans_entete);
  EXPECT_EQ(construire(200, &m), 0xFFFF);
  kob::essai::remplacer_services_facture(&services_);
  // A part said longer than the invoice zone: the search for an absent type meets the end.
  zones_.lignes()[4].acTypeB2[0] = 'Q';
  zones_.lignes()[4].acTypeB2[1] = 'Q';
  ZoneEssai z = ZoneEssai::decoupee(facture_, {facture_.size()});
  uint8_t tampon[200];
  EXPECT_EQ(kob::usLECMEFMsgFSE("LECT1", "ABC", 1, 7, '/', facture_.size() + 128, z.zdata(), {},
                                tampon, sizeof tampon, '2', champ4_, condensat_.data(), 20,
                                &type_certif_, 3, 0, 0),
            1);
  // A digest zone asking more than the digest holds.
  zones_.lignes()[6].usLongueur = 21;
  EXPECT_EQ(construire(200, &m), 0xF802);
}

TEST_F(MessageLecteur, an_empty_certification_table_fails) {
  messages_.lignes().clear();
  g_stCERTIFInMsg = nullptr;
  g_usNbCERTIFInMsg = 0;
  Octets m;
  EXPECT_EQ(construire(200, &m), 0xFFFF);
}

}  // namespace

// ---- The reader messages' toolkit over the reading tables --------------------------------------

class OutilsMessages : public kob::test::AvecFrame {
 protected:
  void SetUp() override {
    AvecFrame::SetUp();
    g_stCurseursLecteur = {};
  }
  TableEnPlace<EnteteLect, uint16_t> entetes_{
      g_stEnteteLect, g_usNbPosteTabEnteteLect,
      {{8, 0x01, 0x02, 0x03, 0x04, 0x05}, {10, 0x11, 0x12, 0x13, 0x14, 0x15},
       {47, 0x21, 0x22, 0x23, 0x24, 0x25}}};
  TableEnPlace<ChampInMsg, uint16_t> insertions_{
      g_stChampInMsg, g_usNbPosteTabChampInMsg,
      {{13, 101, 1, 1, 6, 1}, {13, 101, 2, 2, 4, 1}, {47, 150, 2, 1, 0, 0}, {17, 1, 1, 1, 9, 3}}};
};

TEST_F(OutilsMessages, writes_headers_of_three_four_and_five_bytes) {
  struct Cas {
    uint8_t fonction;
    Octets attendu;
  } const cas[] = {{8, {0x01, 0x02, 0x03}},
                   {47, {0x21, 0x22, 0x23, 0x24}},
                   {10, {0x11, 0x12, 0x13, 0x14, 0x15}}};
  for (const Cas& c : cas) {
    Octets m(8, 0xEE);
    uint16_t taille = 0;
    ASSERT_EQ(kob::usLECEnteteMsgIn(c.fonction, m.data(), &taille), 0) << int(c.fonction);
    EXPECT_EQ(taille, c.attendu.size());
    EXPECT_EQ(Octets(m.begin(), m.begin() + taille), c.attendu);
    EXPECT_EQ(m[taille], 0xEE) << "nothing written past the header";
  }
  Octets m(8, 0xEE);
  uint16_t taille = 77;
  EXPECT_EQ(kob::usLECEnteteMsgIn(52, m.data(), &taille), 1);
  EXPECT_EQ(taille, 77);
  EXPECT_EQ(m, Octets(8, 0xEE));
  EXPECT_EQ(kob::usLECEnteteMsgIn(8, nullptr, &taille), 0xFFFF);
  EXPECT_EQ(kob::usLECEnteteMsgIn(8, m.data(), nullptr), 0xFFFF);
}

TEST_F(OutilsMessages, sizes_messages_from_the_base_size_and_the_insertion_rows) {
  // 13 has two rows (6 + 4) over the default base 4; 47 a row of width 0; 17 one row of 9 over
  // its base 16; 52 and 55 no rows.
  struct Cas {
    uint8_t fonction;
    uint16_t taille;
  } const cas[] = {{13, 14}, {47, 232}, {17, 25}, {52, 10}, {55, 228}, {8, 3}, {99, 4}};
  for (const Cas& c : cas) {
    uint16_t taille = 0;
    EXPECT_EQ(kob::usLECCalculerTailleMsgIn(c.fonction, &taille), 0);
    EXPECT_EQ(taille, c.taille) << int(c.fonction);
  }
  EXPECT_EQ(kob::usLECCalculerTailleMsgIn(13, nullptr), 0xFFFF);
}

TEST_F(OutilsMessages, checks_answer_lengths_by_function) {
  struct Cas {
    uint8_t fonction;
    uint64_t longueur;
    kob::Statut attendu;
  } const cas[] = {{55, 2, 0},      {55, 45, 0},      {55, 44, 0xF0FF}, {52, 2, 0},
                   {52, 3, 0xF0FF}, {41, 45, 0},      {41, 200, 0},     {41, 46, 0xF0FF},
                   {41, 71, 0xF0FF}, {34, 1, 0},      {8, 44, 0},       {8, 2, 0xF0FF},
                   {5, 2, 0xFFFF},  {47, 2, 0xFFFF}, {55, 0, 0xF0FF}};
  for (const Cas& c : cas)
    EXPECT_EQ(kob::usLECVerifLongueurMessageLecteur(c.fonction, c.longueur), c.attendu)
        << int(c.fonction) << " " << c.longueur;
}

// ---- Input-zone fields, answer sizes and fixed messages ----------------------------------------

namespace {

using kob::essai::groupe;
using kob::essai::texte;

class ChampsMessages : public kob::test::AvecFrame {
 protected:
  void SetUp() override {
    AvecFrame::SetUp();
    g_stCurseursLecteur = {};
  }
  // Function 13: "123" right-aligned in 6, the length of a 35-byte field in 4; 14: "123" left-
  // aligned in 6; 15: the 35-byte field whole (width 0); 16: the 35-byte field in 9; 19: its
  // length in one digit.
  TableEnPlace<ChampInMsg, uint16_t> insertions_{
      g_stChampInMsg, g_usNbPosteTabChampInMsg,
      {{13, 101, 1, 1, 6, 1}, {13, 101, 2, 2, 4, 1}, {14, 101, 1, 1, 6, 3}, {15, 101, 2, 1, 0, 0},
       {16, 101, 2, 1, 9, 0}, {19, 101, 2, 2, 1, 1}}};
  Octets entree_ = groupe(101, {texte("123"), Octets(35, 'x')});
};

TEST_F(ChampsMessages, writes_the_input_fields_at_their_widths) {
  ZoneEssai z = ZoneEssai::decoupee(entree_, {5, entree_.size() - 5});
  struct Cas {
    uint8_t fonction;
    std::string attendu;
  } const cas[] = {{13, "0001230035"}, {14, "123   "}, {15, std::string(35, 'x')}};
  for (const Cas& c : cas) {
    Octets m(60, 0xEE);
    uint16_t position = 3;
    ASSERT_EQ(kob::usLECInsereChampsDataInDansMsgIn(c.fonction, m.data(), 60, &position, z.zdata()), 0)
        << int(c.fonction);
    EXPECT_EQ(position, 3 + c.attendu.size());
    EXPECT_EQ(std::string(m.begin() + 3, m.begin() + position), c.attendu);
    EXPECT_EQ(m[position], 0xEE) << "nothing written past the fields";
  }
  // The sizes with variable widths: the width-0 row counts its field in the zone.
  uint16_t taille = 0;
  EXPECT_EQ(kob::usLECCalculerTailleMsgInVar(15, &taille, z.zdata()), 0);
  EXPECT_EQ(taille, 4 + 35);
  EXPECT_EQ(kob::usLECCalculerTailleMsgInVar(13, &taille, z.zdata()), 0);
  EXPECT_EQ(taille, 4 + 10);
  EXPECT_EQ(kob::usLECCalculerTailleMsgIn(17, &taille), 0);
  EXPECT_EQ(taille, 16) << "no insertion row: the base size";
}

TEST_F(ChampsMessages, never_writes_past_the_message_it_is_given) {
  ZoneEssai z = ZoneEssai::decoupee(entree_, {entree_.size()});
  struct Cas {
    uint8_t fonction;
    uint16_t capacite;
    kob::Statut attendu;
  } const cas[] = {
      {15, 20, 0xF810},  // a width-0 row of 35 bytes in 20
      {15, 35, 0},
      {13, 9, 0xF810},   // the second row ends past 9
      {16, 60, 0xF810},  // 35 bytes for a width of 9
      {19, 60, 0xFFFF},  // a length of 2 digits in 1
  };
  for (const Cas& c : cas) {
    // The message is its own exact allocation: a write past it is caught.
    auto m = std::make_unique<uint8_t[]>(c.capacite);
    uint16_t position = 0;
    EXPECT_EQ(kob::usLECInsereChampsDataInDansMsgIn(c.fonction, m.get(), c.capacite, &position, z.zdata()),
              c.attendu)
        << int(c.fonction) << " " << c.capacite;
  }
  // A field the zone has not.
  ZoneEssai vide = ZoneEssai::decoupee(groupe(102, {texte("1")}), {5});
  Octets m(60, 0);
  uint16_t position = 0;
  EXPECT_NE(kob::usLECInsereChampsDataInDansMsgIn(13, m.data(), 60, &position, vide.zdata()), 0);
}

class TaillesReponses : public kob::test::AvecFrame {
 protected:
  void SetUp() override {
    AvecFrame::SetUp();
    g_stCurseursLecteur = {};
  }
  // 30: a 10-byte field, and a field of 3 occurrences of 2 + 3 bytes, the super-group twice; 13:
  // a DATE12 of 20 and a count; 20: plain fields of 9 and 27; 55: a fixed size, no super-group.
  TableEnPlace<LectMsgOut, uint16_t> tailles_{
      g_stLectMsgOut, g_usNbPosteTabLectMsgOut, {{30, 2}, {13, 2}, {20, 0}, {55, 45}}};
  TableEnPlace<SuperGrpOutLect, uint16_t> super_groupes_{
      g_stSuperGrpOutLect, g_usNbPosteTabSuperGrpOutLect, {{30, 1, 2, 0, 0}, {13, 1, 1, 0, 1}, {20, 1, 1, 0, 2}}};
  TableEnPlace<GrpOutLect, uint16_t> groupes_{
      g_stGrpOutLect, g_usNbPosteTabGrpOutLect, {{2301, 1, 2, 0}, {1301, 1, 2, 2}, {2001, 1, 2, 0}}};
  TableEnPlace<ChampCfg, uint16_t> champs_{
      g_stChampCfg, g_usNbPosteTabChampCfg,
      {{10, 3, 0, 1, 0, 0}, {4, 1, 2, 3, 0, 0}, {20, 5, 0, 1, 0, 0}, {9, 7, 0, 1, 0, 0}}};
  TableEnPlace<SsChampCfg, uint16_t> sous_champs_{g_stSsChampCfg, g_usNbPosteTabSsChampCfg, {{2, 1}, {3, 3}}};
  TableEnPlace<LectChampLg, uint16_t> plats_{g_stLectChampLg, g_usNbPosteTabLectChampLg, {{9, 1}, {27, 3}}};
};

TEST_F(TaillesReponses, sizes_answers_from_the_reading_tables) {
  struct Cas {
    uint8_t fonction;
    kob::Statut statut;
    uint16_t taille;
  } const cas[] = {
      {30, 0, 2 + 2 * (10 + 3 * (2 + 3))},
      {13, 0, 2 + 16},  // a DATE12 of 20 counts 16, a count nothing
      {20, 0, 9 + 27},
      {55, 1, 0},       // a fixed size without super-group
      {99, 1, 0},       // no fixed size
  };
  for (const Cas& c : cas) {
    uint16_t taille = 0;
    EXPECT_EQ(kob::usLECCalculerTailleMsgOut(c.fonction, &taille), c.statut) << int(c.fonction);
    if (c.statut == 0) {
      EXPECT_EQ(taille, c.taille) << int(c.fonction);
    }
  }
  EXPECT_EQ(kob::usLECCalculerTailleMsgOut(30, nullptr), 0xFFFF);
}

TEST(MessagesFixes, writes_the_unload_and_end_of_dialogue_messages) {
  kob::test::Lie lie;
  ASSERT_EQ(lie.statut(), 0);
  struct Cas {
    uint8_t premier, nature, modele;
    kob::Statut statut;
    Octets attendu;
  } const cas[] = {
      {1, 2, 1, 0, {0x01, 0x04, 0x00, 0x00, 0x04, 0x02}},
      {0, 5, 1, 0, {0x01, 0x04, 0x00, 0x00, 0x0D, 0x03}},
      {0, 3, 1, 0, {0x01, 0x04, 0x00, 0x00, 0x03, 0x03}},
      {1, 3, 0, 0, {0x01, 0x04, 0x00, 0x00, 0x09, 0x02}},
      {1, 2, 0, 0xFFFF, {0x01, 0x04, 0x00, 0x00, 0xEE, 0x02}},  // byte 4 left as it was
  };
  for (const Cas& c : cas) {
    Octets m(6, 0xEE);
    uint16_t taille = 0;
    EXPECT_EQ(kob::usLECMefMsgDechgFacture(m.data(), &taille, c.premier, c.nature, c.modele), c.statut);
    EXPECT_EQ(taille, 6);
    EXPECT_EQ(m, c.attendu) << int(c.nature) << " " << int(c.modele);
  }
  uint16_t taille = 0;
  EXPECT_EQ(kob::usLECMefMsgDechgFacture(nullptr, &taille, 1, 2, 1), 0xFFFF);
  EXPECT_EQ(taille, 6);

  Octets m(4, 0xEE);
  ASSERT_EQ(kob::usLECMefMsgFinDialogue(m.data(), &taille, 1), 0);
  EXPECT_EQ(m, (Octets{0x01, 0x04, 0x00, 0x01}));
  ASSERT_EQ(kob::usLECMefMsgFinDialDchgFact(m.data(), &taille, 0, 1), 0);
  EXPECT_EQ(m, (Octets{0x01, 0x04, 0x00, 0x02}));
  ASSERT_EQ(kob::usLECMefMsgFinDialDchgFact(m.data(), &taille, 0, 0), 0);
  EXPECT_EQ(taille, 1);
  EXPECT_EQ(m[0], 0x02);
  m.assign(4, 0xEE);
  taille = 9;
  EXPECT_EQ(kob::usLECMefMsgFinDialDchgFact(m.data(), &taille, 0, 7), 0);
  EXPECT_EQ(taille, 9);
  EXPECT_EQ(m, Octets(4, 0xEE));
  EXPECT_EQ(kob::usLECMefMsgFinDialogue(nullptr, &taille, 1), 0xFFFF);

  // The default context's block: 00 AF 30 00 and 39 zero bytes, only where there is room.
  Octets c(50, 0xEE);
  uint16_t position = 5;
  ASSERT_EQ(kob::usLECInsereCtxParDefautMsgIn(c.data(), 50, &position), 0);
  EXPECT_EQ(position, 48);
  Octets attendu{0x00, 0xAF, 0x30, 0x00};
  attendu.resize(43, 0);
  EXPECT_EQ(Octets(c.begin() + 5, c.begin() + 48), attendu);
  position = 8;
  EXPECT_EQ(kob::usLECInsereCtxParDefautMsgIn(c.data(), 50, &position), 0xF810);
  EXPECT_EQ(position, 8);
}

}  // namespace

/*
 * Gives the game UI's types their content names: each type gets a string, and each field pairs a
 * string with a pointer to its C++ member. Nothing is built here; the one function fills the
 * registry it is handed, so it has to run before content that uses these names is loaded.
 * Components go in through Register, plain groups of values through Record and named constants
 * through Enum. The compiler checks the member but not the string, so a misspelt string still
 * compiles and a renamed member can keep its old string.
 */
#include "game/ui/ui_components.h"

#include "game/ui/currency.h"
#include "game/ui/game_over_panel.h"
#include "game/ui/leaderboard/leaderboard_table_element.h"
#include "game/ui/play_panels.h"
#include "game/ui/ui_sounds.h"

namespace Game::Scripts {

// The member pointers are formed outside their classes, so each member listed must stay accessible
// to this function. The type strings leave out the C++ namespaces; two types called alike in
// different namespaces would ask for the same string.
void RegisterGameUiComponents(engine::ComponentRegistry& r) {
  // No fields follow because UiSounds lists its own in DeclareFields; a new clip or volume is
  // added there.
  r.Register<UI::UiSounds>("UiSounds");
  namespace LB = CpiTemplate::KelvoFakeLeaderboard;
  using Models::Leaderboards::CountryFlagsContainer;

  // Shares five field names with NonAdGroup and adds four for the multiplier: its area, the gauge
  // and the gauge's start and end positions. Keep the shared names spelt alike in both records.
  r.Record<AdGroup>("AdGroup")
      .Field("MultiplierArea", &AdGroup::MultiplierArea)
      .Field("EarnedAmountArea", &AdGroup::EarnedAmountArea)
      .Field("GroupMainObject", &AdGroup::GroupMainObject)
      .Field("EarnedAmountText", &AdGroup::EarnedAmountText)
      .Field("ClaimButton", &AdGroup::ClaimButton)
      .Field("MultiplierGauge", &AdGroup::MultiplierGauge)
      .Field("MultiplierGaugeStartPos", &AdGroup::MultiplierGaugeStartPos)
      .Field("MultiplierGaugeEndPos", &AdGroup::MultiplierGaugeEndPos)
      .Field("InitialCoinTransform", &AdGroup::InitialCoinTransform);
  r.Record<NonAdGroup>("NonAdGroup")
      .Field("EarnedAmountArea", &NonAdGroup::EarnedAmountArea)
      .Field("GroupMainObject", &NonAdGroup::GroupMainObject)
      .Field("ClaimButton", &NonAdGroup::ClaimButton)
      .Field("EarnedAmountText", &NonAdGroup::EarnedAmountText)
      .Field("InitialCoinTransform", &NonAdGroup::InitialCoinTransform);
  // Range belongs to the field named just before it, so 1 to 1000 bounds MultiplierValue alone. A
  // field inserted between the two would take the range over.
  r.Record<MultiplierField>("MultiplierField")
      .Field("Field", &MultiplierField::Field)
      .Field("FieldText", &MultiplierField::FieldText)
      .Field("MultiplierValue", &MultiplierField::MultiplierValue)
      .Range(1, 1000);
  // A third argument states a value for the field. The four Y values form pairs for the two
  // layouts: the end message has -47 with an ad and -117 without, the leaderboard 120 and 50. Both
  // pairs differ by 70, so message and leaderboard stay 167 apart in either layout; changing a
  // single value breaks that match.
  r.Register<GameOverPanel>("GameOverPanel")
      .Field("_victoryEmoji", &GameOverPanel::_victoryEmoji)
      .Field("_defeatEmoji", &GameOverPanel::_defeatEmoji)
      .Field("_multiplierFields", &GameOverPanel::_multiplierFields)
      .Field("_topArea", &GameOverPanel::_topArea)
      .Field("_currencyElement", &GameOverPanel::_currencyElement)
      .Field("_emojiArea", &GameOverPanel::_emojiArea)
      .Field("_levelCompleteMessage", &GameOverPanel::_levelCompleteMessage)
      .Field("_emojiBackground", &GameOverPanel::_emojiBackground)
      .Field("_emojiImage", &GameOverPanel::_emojiImage)
      .Field("_movingCoin", &GameOverPanel::_movingCoin)
      .Field("_rejectButton", &GameOverPanel::_rejectButton)
      .Field("_multipliedAmountText", &GameOverPanel::_multipliedAmountText)
      .Field("_uiGroupWithAd", &GameOverPanel::_uiGroupWithAd)
      .Field("_uiGroupWithNoAd", &GameOverPanel::_uiGroupWithNoAd)
      .Field("_leaderboardTableElement", &GameOverPanel::_leaderboardTableElement)
      .Field("_isLeaderboardActive", &GameOverPanel::_isLeaderboardActive, true)
      .Field("_adsAvailable", &GameOverPanel::_adsAvailable, true)
      .Field("_endMessageYWithAd", &GameOverPanel::_endMessageYWithAd, -47.0f)
      .Field("_endMessageYWithNoAd", &GameOverPanel::_endMessageYWithNoAd, -117.0f)
      .Field("_leaderboardYWithAd", &GameOverPanel::_leaderboardYWithAd, 120.0f)
      .Field("_leaderboardYWithNoAd", &GameOverPanel::_leaderboardYWithNoAd, 50.0f);
  r.Register<RewardedButtonBehaviour>("RewardedButtonBehaviour");

  // Each string stands beside its C++ value, so reordering the enumerators leaves the names right,
  // while changing a string breaks content that uses it. A new enumerator needs an entry here to
  // have a name.
  r.Enum<CoinBarPos>("CoinBarPos", {{"None", CoinBarPos::None},
                                    {"CoinBarLeft", CoinBarPos::CoinBarLeft},
                                    {"CoinBarRight", CoinBarPos::CoinBarRight}});
  r.Register<CurrencyElement>("CurrencyElement")
      .Field("_currencyText", &CurrencyElement::_currencyText)
      .Field("_coinContainer", &CurrencyElement::_coinContainer)
      .Field("_tweenLeftParent", &CurrencyElement::_tweenLeftParent)
      .Field("_tweenRightParent", &CurrencyElement::_tweenRightParent)
      .Field("_coinBarPos", &CurrencyElement::_coinBarPos, CoinBarPos::None);
  // UiSounds reads _coins straight from this component and tells a flight by each coin object
  // turning active and then inactive, so using the list differently also changes when the chime
  // and clinks are heard.
  r.Register<MovingCoinAnimator>("MovingCoinAnimator")
      .Field("_coins", &MovingCoinAnimator::_coins)
      .Field("_targetPosition", &MovingCoinAnimator::_targetPosition)
      .Field("_targetPositionOffset", &MovingCoinAnimator::_targetPositionOffset, engine::Vector3(0, 0, 0));

  r.Register<InGamePanel>("InGamePanel").Field("_levelText", &InGamePanel::_levelText);
  r.Register<LoadingPanel>("LoadingPanel")
      .Field("_loadingBar", &LoadingPanel::_loadingBar)
      .Field("_loadingBarShare", &LoadingPanel::_loadingBarShare, 0.25f)
      .Field("_loadingBarSweep", &LoadingPanel::_loadingBarSweep, 0.9f);
  r.Register<SuccessWordsElement>("SuccessWordsElement")
      .Field("_successWord", &SuccessWordsElement::_successWord)
      .Field("_successWords", &SuccessWordsElement::_successWords);
  r.Register<UINotification>("UINotification").Field("_txtNotification", &UINotification::_txtNotification);

  // PlayerCount starts at 1 while both progress amounts may be 0; each of the two amounts is
  // ranged on its own.
  r.Record<LB::UI::LeagueData>("LeagueData")
      .Field("LeagueName", &LB::UI::LeagueData::LeagueName)
      .Field("PlayerCount", &LB::UI::LeagueData::PlayerCount)
      .Range(1, 1000000)
      .Field("MINProgressAmount", &LB::UI::LeagueData::MINProgressAmount)
      .Range(0, 100000)
      .Field("MAXProgressAmount", &LB::UI::LeagueData::MAXProgressAmount)
      .Range(0, 100000);
  // This type comes from Models::Leaderboards through the using declaration above, not from the LB
  // namespace.
  r.Record<CountryFlagsContainer>("CountryFlagsContainer")
      .Field("_defaultFlag", &CountryFlagsContainer::_defaultFlag)
      .Field("_flags", &CountryFlagsContainer::_flags);
  r.Register<LB::Scripts::LeaderboardDatabase>("LeaderboardDatabase")
      .Field("_countryFlagsContainer", &LB::Scripts::LeaderboardDatabase::_countryFlagsContainer)
      .Field("_playerCountryCode", &LB::Scripts::LeaderboardDatabase::_playerCountryCode);
  r.Register<LB::UI::LeaderboardCompetitorElement>("LeaderboardCompetitorElement")
      .Field("_playerNameText", &LB::UI::LeaderboardCompetitorElement::_playerNameText)
      .Field("_playerPositionText", &LB::UI::LeaderboardCompetitorElement::_playerPositionText)
      .Field("_background", &LB::UI::LeaderboardCompetitorElement::_background)
      .Field("_outerFrame", &LB::UI::LeaderboardCompetitorElement::_outerFrame)
      .Field("_countryFlag", &LB::UI::LeaderboardCompetitorElement::_countryFlag)
      .Field("_selfRectTransform", &LB::UI::LeaderboardCompetitorElement::_selfRectTransform)
      .Field("_outerFrameForFirstPosition", &LB::UI::LeaderboardCompetitorElement::_outerFrameForFirstPosition)
      .Field("_outerFrameForNonFirstPosition", &LB::UI::LeaderboardCompetitorElement::_outerFrameForNonFirstPosition);
  r.Register<LB::Scripts::LeaderboardCompetitorsFrame>("LeaderboardCompetitorsFrame")
      .Field("_database", &LB::Scripts::LeaderboardCompetitorsFrame::_database)
      .Field("_selfRectTransform", &LB::Scripts::LeaderboardCompetitorsFrame::_selfRectTransform)
      .Field("_competitorElements", &LB::Scripts::LeaderboardCompetitorsFrame::_competitorElements);
  r.Register<LB::Scripts::LeaderboardLeagueIndicatorElement>("LeaderboardLeagueIndicatorElement")
      .Field("_background", &LB::Scripts::LeaderboardLeagueIndicatorElement::_background)
      .Field("_outerFrame", &LB::Scripts::LeaderboardLeagueIndicatorElement::_outerFrame)
      .Field("_disabledCupImage", &LB::Scripts::LeaderboardLeagueIndicatorElement::_disabledCupImage)
      .Field("_enabledCupImage", &LB::Scripts::LeaderboardLeagueIndicatorElement::_enabledCupImage)
      .Field("LeagueName", &LB::Scripts::LeaderboardLeagueIndicatorElement::LeagueName);
  r.Register<LB::UI::LeaderboardTableElement>("LeaderboardTableElement")
      .Field("_competitorsFrame", &LB::UI::LeaderboardTableElement::_competitorsFrame)
      .Field("_leagueIndicatorElements", &LB::UI::LeaderboardTableElement::_leagueIndicatorElements)
      .Field("_leagueIndicatorText", &LB::UI::LeaderboardTableElement::_leagueIndicatorText)
      .Field("_leagueData", &LB::UI::LeaderboardTableElement::_leagueData);
}

}  // namespace Game::Scripts

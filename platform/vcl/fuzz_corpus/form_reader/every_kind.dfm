object Form1: TTestForm
  Caption = 'Shared ''Events'' tester'
  Tag = 7
  OnCreate = FormCreate
  object Item1: TTestItem
    Tag = -5
    Big = -9223372036854775808
    Enabled = False
    Caption = 'Line 1'#13#10'Line 2 '#$20AC +
      ' continued'
    Align = alClient
    Anchors = [akLeft, akBottom]
    Font.Height = -13
    Font.Name = 'Tahoma'
    Lines.Strings = (
      'Hello'
      ''
      #9'tabbed')
    OnClick = btnOkClick
    OnChange = EditChange
    object Control1: TTestControl
      Tag = 1
    end
  end
end
